#include "uninstall.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "folders.h"
#include "zm_core/events.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_platform/shell.h"
#include "zm_platform/spawn.h"
#include "zm_rt/blocking.h"
#include "zm_rt/sleep.h"
#include "zm_rt/task.h"

namespace zm_core {

namespace {

namespace fs = std::filesystem;

std::uint64_t unix_millis() {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

// shell_quote writes the path as display text, so only a valid UTF-8 path names
// the same file inside the script.
bool quotes_faithfully(const fs::path& path) {
    return zm_paths::is_valid_utf8(path.native());
}

// Why a directory of the installation must not be removed: a relative path, the
// root, or a folder that is or holds the home or a system folder. These come from
// the environment, so a broken HOME must not turn into a wipe of the home folder.
std::optional<std::string> removal_refusal(const fs::path& path) {
    if (!path.is_absolute()) return std::string("not an absolute path");
    const std::string key = folders::path_key(zm_paths::path_display(path));
    if (key.empty()) return std::string("the root folder");
    for (const std::string& entry : folders::forbidden_game_dirs()) {
        const std::string entry_key = folders::path_key(entry);
        if (key == entry_key || folders::is_strictly_inside(entry_key, key)) {
            return "holds " + entry;
        }
    }
    return std::nullopt;
}

std::string joined_display(const std::vector<fs::path>& paths, std::string_view separator) {
    std::string out;
    for (const fs::path& path : paths) {
        if (!out.empty()) out += separator;
        out += zm_paths::path_display(path);
    }
    return out;
}

// One line to the diagnostic log; a failure only loses the line.
void write_diagnostic_line(const fs::path& log, std::uint32_t pid,
                           const std::vector<fs::path>& targets) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const std::string line = fmt::format("[main] {} scheduleDetachedDelete pid={} targets={}\r\n",
                                         unix_millis(), pid, joined_display(targets, " | "));
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// What the immediate part removed (labels) and what it could not remove.
struct ImmediateOutcome {
    std::vector<std::string> removed;
    std::vector<fs::path> left;
};

// The data directory could not be gone through: it stays, and says why.
void data_dir_left(const fs::path& data_dir, const std::error_code& ec, ImmediateOutcome& outcome) {
    zm_log::error("[IPC] Failed to list {} (game-home): {}", zm_paths::path_display(data_dir),
                  zm_paths::SysError::from_errno(ec.value()).text());
    outcome.left.push_back(data_dir);
}

// The data directory; keeping the player's data keeps their account store in it.
void remove_data_dir(const fs::path& data_dir, UninstallMode mode, ImmediateOutcome& outcome) {
    std::error_code ec;
    if (auto refused = removal_refusal(data_dir)) {
        zm_log::error("[IPC] Refusing to remove {} (game-home): {}",
                      zm_paths::path_display(data_dir), *refused);
        // Only a folder that is certainly not there counts as removed.
        if (fs::status(data_dir, ec).type() != fs::file_type::not_found) {
            outcome.left.push_back(data_dir);
        }
        return;
    }
    const bool keep_accounts =
        mode == UninstallMode::KeepSettings && fs::exists(data_dir / kAccountStoreFile, ec);
    if (ec) {
        // Whether the account store is there cannot be told: nothing may go.
        data_dir_left(data_dir, ec, outcome);
        return;
    }
    if (!keep_accounts) {
        if (!remove_uninstall_target(data_dir, "game-home", outcome.removed)) {
            outcome.left.push_back(data_dir);
        }
        return;
    }
    fs::directory_iterator it(data_dir, ec);
    bool all_gone = true;
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (is_account_store_file(it->path().filename().string())) continue;
        std::vector<std::string> ignored;
        if (!remove_uninstall_target(it->path(), "game-home", ignored)) {
            outcome.left.push_back(it->path());
            all_gone = false;
        }
    }
    if (ec) {
        data_dir_left(data_dir, ec, outcome);
        return;
    }
    if (all_gone) outcome.removed.emplace_back("game-home");
}

// The immediate part: the data directory, then a custom game folder that passes
// the game-folder rules (only what the launcher put there).
ImmediateOutcome remove_immediate_targets(const fs::path& data_dir, UninstallMode mode,
                                          const std::optional<fs::path>& custom_dir) {
    ImmediateOutcome outcome;
    remove_data_dir(data_dir, mode, outcome);
    if (custom_dir) {
        const auto valid =
            folders::validate_game_dir(zm_paths::path_display(*custom_dir),
                                       folders::forbidden_game_dirs(), folders::user_root_dirs());
        std::error_code ec;
        if (valid && fs::exists(fs::symlink_status(*custom_dir, ec))) {
            const auto failures = folders::clean_game_dir(*custom_dir, data_dir);
            for (const zm_paths::FsError& failure : failures) {
                zm_log::error("[IPC] Failed to remove {} (custom-game-dir): {}",
                              zm_paths::path_display(failure.path()), failure.source().text());
                outcome.left.push_back(failure.path());
            }
            if (failures.empty()) outcome.removed.emplace_back("custom-game-dir");
        }
    }
    return outcome;
}

// The launcher directory, unless it is empty or unsafe to remove.
std::vector<fs::path> deferred_targets(const fs::path& launcher_dir) {
    if (launcher_dir.empty()) return {};
    std::optional<std::string> refused = removal_refusal(launcher_dir);
    if (!refused && !quotes_faithfully(launcher_dir)) refused = "not valid UTF-8";
    if (refused) {
        zm_log::error("[IPC] Refusing to remove {} after exit: {}",
                      zm_paths::path_display(launcher_dir), *refused);
        return {};
    }
    return {launcher_dir};
}

}  // namespace

const char* uninstall_mode_name(UninstallMode mode) {
    return mode == UninstallMode::KeepSettings ? "keep-settings" : "all";
}

bool remove_uninstall_target(const fs::path& path, std::string_view label,
                             std::vector<std::string>& removed) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return true;
    fs::remove_all(path, ec);
    if (ec) {
        zm_log::error("[IPC] Failed to remove {} ({}): {}", zm_paths::path_display(path), label,
                      zm_paths::SysError::from_errno(ec.value()).text());
        return false;
    }
    removed.emplace_back(label);
    return true;
}

std::string deferred_delete_script(std::uint32_t pid, const std::vector<fs::path>& targets,
                                   const fs::path& log) {
    std::string script = fmt::format(
        "for i in $(seq 1 60); do kill -0 {} 2>/dev/null || break; sleep 0.5; done; sleep 0.5;",
        pid);
    // A path the quoting would alter is left out rather than have a different
    // file removed in its place.
    std::vector<std::string> quoted;
    for (const fs::path& target : targets) {
        if (quotes_faithfully(target)) quoted.push_back(zm_platform::shell_quote(target));
    }
    for (const std::string& target : quoted) script += fmt::format(" rm -rf {};", target);
    script += " left=0;";
    for (const std::string& target : quoted) script += fmt::format(" [ -e {} ] && left=1;", target);
    if (quotes_faithfully(log)) {
        script += fmt::format(" [ $left -eq 0 ] && rm -f {}", zm_platform::shell_quote(log));
    }
    return script;
}

std::expected<fs::path, zm_paths::SysError> schedule_detached_delete(
    std::uint32_t pid, const std::vector<fs::path>& targets, const fs::path& temp_dir,
    const std::string& shell) {
    const fs::path log = temp_dir / fmt::format("zm-uninstall-{}.log", unix_millis());
    write_diagnostic_line(log, pid, targets);
    const std::string script = deferred_delete_script(pid, targets, log);
    auto started = zm_platform::spawn_detached(shell, "-c", script);
    if (!started) return std::unexpected(started.error());
    return log;
}

zm_rt::Awaitable<void> quit_after_uninstall_task(std::shared_ptr<EventService> events,
                                                 std::chrono::milliseconds delay) {
    co_await zm_rt::sleep_for(delay);
    events->emit(CoreEvent{event::WindowCommand{WindowAction::Quit}});
}

zm_rt::Awaitable<std::expected<void, CommandError>> uninstall_task(
    std::shared_ptr<const CoreState> state, std::shared_ptr<const SettingsService> settings,
    std::shared_ptr<EventService> events, UninstallMode mode, UninstallSeams seams) {
    zm_log::warn("[IPC] Uninstall requested, mode={}", uninstall_mode_name(mode));

    // Removing everything includes the launcher's own directory after exit; one
    // that may not be removed is left behind like any other target.
    const fs::path& launcher_dir = state->dirs.launcher_dir;
    std::vector<fs::path> deferred;
    bool launcher_dir_refused = false;
    if (mode != UninstallMode::KeepSettings) {
        deferred = deferred_targets(launcher_dir);
        launcher_dir_refused = !launcher_dir.empty() && deferred.empty();
    }

    auto immediate = [data_dir = state->dirs.data_dir, mode,
                      custom_dir = settings->game_dir_override()] {
        return remove_immediate_targets(data_dir, mode, custom_dir);
    };
    auto outcome = co_await zm_rt::spawn_blocking(std::move(immediate));
    if (!outcome) {
        zm_log::error("[IPC] Uninstall removal failed: {}", outcome.error().display());
        co_return std::unexpected(CommandError::internal());
    }
    const std::vector<std::string>& removed = outcome->removed;
    if (launcher_dir_refused) outcome->left.push_back(launcher_dir);
    // What is left must not be lost from sight: the user is told, and the
    // launcher stays (no quit, no removal of its own directory).
    if (!outcome->left.empty()) {
        zm_log::error("[IPC] Uninstall incomplete, not quitting: {}",
                      joined_display(outcome->left, ", "));
        co_return std::unexpected(
            CommandError::make(CommandErrorCode::AccessDenied,
                               "Не удалось удалить: " + joined_display(outcome->left, ", ")));
    }

    if (!deferred.empty()) {
        const std::uint32_t pid = seams.wait_pid.value_or(static_cast<std::uint32_t>(::getpid()));
        auto log = schedule_detached_delete(pid, deferred, state->dirs.temp_dir, seams.shell);
        if (log) {
            zm_log::info("[IPC] Scheduled deferred delete (wait pid {}), diag log: {}", pid,
                         zm_paths::path_display(*log));
        } else {
            zm_log::error("[IPC] Failed to schedule deferred delete: {}", log.error().text());
        }
    }

    zm_log::info(
        "[IPC] No program uninstaller on this platform — data removed, app will just quit");
    std::string labels;
    for (const std::string& label : removed) {
        if (!labels.empty()) labels += ", ";
        labels += label;
    }
    zm_log::warn("[IPC] Uninstall done (removed: {}), quitting",
                 labels.empty() ? "nothing" : labels);

    auto ex = co_await asio::this_coro::executor;
    auto quit = quit_after_uninstall_task(events, seams.quit_delay);
    zm_rt::spawn(ex, std::move(quit));
    co_return std::expected<void, CommandError>{};
}

}  // namespace zm_core
