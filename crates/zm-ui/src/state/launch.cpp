/*
 * Drives a game launch from the Play button to the game's exit. play checks the preconditions,
 * marks the store busy and starts launch_task, which waits for the settings, sends the request and
 * passes the answer to apply_launch_result. Progress reports, output lines and the running and
 * exit events then update view_ and phase_. busy_ spans the whole run and keeps a second launch
 * from starting; it is cleared on cancellation, on a failed launch and on exit.
 */
#include "zm_ui/state/launch.h"

#include <expected>
#include <variant>

#include "state/nickname.h"
#include "zm_core/progress_titles.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_ui/app_context.h"
#include "zm_ui/texts.h"

namespace zm_ui::state::launch {

namespace {

using zm_logic::launch::default_launch_status;

constexpr std::uint64_t kAddonsBusyNoticeMs = 3500;

// The name to launch with, or the text that refuses Play.
std::expected<std::string, std::string> player_name(const auth::AuthStore& auth) {
    // An account takes precedence: the typed nickname is not looked at while one is present.
    if (const auto& account = auth.account()) {
        // An account's name is the game's own: not checked against the rule.
        if (account->name.empty()) return std::unexpected(texts::kNicknameMissing);
        return account->name;
    }
    // White space is trimmed before the checks, so " Alex_1 " launches as "Alex_1", and a name of
    // blanks alone counts as missing rather than as breaking the rule.
    const std::string_view trimmed = zm_paths::trim_white_space(auth.nickname());
    if (trimmed.empty()) return std::unexpected(texts::kNicknameMissing);
    if (!is_valid_nickname(trimmed)) return std::unexpected(texts::kNicknameRule);
    return std::string(trimmed);
}

}  // namespace

LaunchStore::LaunchStore(AppContext& app, QObject* parent)
    : Store(app.updates(), parent), app_(app) {}

void LaunchStore::play() {
    if (busy_) return;
    const auto& stores = app_.stores();
    // The refusals come before any state changes, so a refused Play leaves phase_ and view_ as
    // they were.
    if (stores.addons && !stores.addons->installing().empty()) {
        notice_addons_busy(app_);
        return;
    }
    auto name = player_name(*stores.auth);
    if (!name) {
        show_nickname_rule(app_, std::move(name.error()));
        return;
    }
    auto scope = update();
    clear_nickname_rule(app_);
    // Set before the task starts, so that another press during the wait for settings returns at
    // the top.
    busy_ = true;
    phase_ = LaunchPhase::Preparing;
    view_ = default_launch_status();
    view_.button_label = texts::kLoading;
    view_.progress_open = true;
    view_.button_busy = true;
    overlay::open_progress(app_);
    notify();
    task_ = launch_task(app_, this, std::move(*name));
}

Task<> launch_task(AppContext& app, QPointer<LaunchStore> store, std::string username) {
    // The launch settings are the loaded ones, never the defaults shown before.
    QPointer<settings::SettingsStore> settings = app.stores().settings;
    CallbackAwaiter<std::monostate> loaded([settings](auto done) mutable {
        if (settings) settings->when_loaded([done = std::move(done)]() mutable { done({}); });
    });
    co_await loaded;
    // Either store may have gone during the wait, so both are tested before use.
    if (!store || !settings) co_return;
    // A reference into the settings store: its values are copied into the request before the next
    // co_await, after which that store may no longer exist.
    const zm_core::Settings& saved = settings->saved();
    zm_core::LaunchRequest request{std::move(username), saved.ram, saved.auto_connect,
                                   saved.reopen_launcher, saved.gpu_preference};
    auto backend = app.stores().backend;
    const zm_core::CommandResult result =
        co_await app.wait(backend->launch_game(std::move(request)));
    if (store) store->apply_launch_result(result);
}

void LaunchStore::apply_launch_result(const zm_core::CommandResult& result) {
    auto scope = update();
    // One call up front serves the three ways out below.
    notify();
    if (result) {
        // The game is starting: its running and exit events move the store on.
        downloading_ = false;
        return;
    }
    const zm_core::CommandError& error = result.error();
    // The player's own cancellation is no failure: the view returns to its defaults and the dialog
    // closes without an error.
    if (error.kind.is(zm_core::CommandErrorCode::Cancelled)) {
        busy_ = false;
        downloading_ = false;
        phase_ = LaunchPhase::Idle;
        view_ = default_launch_status();
        overlay::close_progress(app_);
        return;
    }
    zm_log::error("[UI] Launch failed: {}", error.message);
    // The failure is phrased as a progress report so that launch_status_view renders it like one
    // from the backend.
    zm_core::event::LaunchProgress report;
    report.title = zm_core::progress_titles::kDownloadFailed;
    report.status = texts::kDownloadCancelled;
    // The display text is preferred over the raw message, but only when there is a message: an
    // empty one gives the unknown-error text even if a display text exists.
    report.detail = error.message.empty()   ? std::string(texts::kUnknownLaunchError)
                    : error.display.empty() ? error.message
                                            : error.display;
    report.phase = decltype(report.phase){4};  // the failure's display stage
    apply_status_flags(zm_logic::launch::launch_status_view(view_, report));
    // Cleared here because apply_status_flags releases busy_ only for a cancelled report.
    busy_ = false;
    downloading_ = false;
}

// Reads view_ as well as the flags, so launch_status_view must have updated view_ first; both
// callers do this in the argument.
void LaunchStore::apply_status_flags(LaunchStatusFlags flags) {
    downloading_ = flags.downloading;
    if (flags.cancelled) {
        busy_ = false;
        downloading_ = false;
    }
    // Once the game runs, a late report cannot move the phase back to Launching or Preparing.
    if (phase_ != LaunchPhase::GameRunning) {
        phase_ = view_.failed      ? LaunchPhase::Idle
                 : flags.launching ? LaunchPhase::Launching
                                   : LaunchPhase::Preparing;
    }
    // A report reopens the dialog the player closed meanwhile.
    overlay::open_progress_if(view_.progress_open, app_);
}

void LaunchStore::apply_progress(const zm_core::event::LaunchProgress& report) {
    auto scope = update();
    apply_status_flags(zm_logic::launch::launch_status_view(view_, report));
    notify();
}

void LaunchStore::apply_game_output(zm_core::OutputStream stream, std::string_view line) {
    const auto* overlay = app_.stores().overlay.data();
    // Output is kept only while a launch is busy and its dialog is open; other lines are dropped,
    // not stored for later.
    if (overlay == nullptr || !overlay->is_open(overlay::ModalKind::Progress) || !busy_) return;
    auto scope = update();
    view_.output_line = zm_logic::launch::strip_log_prefix(line);
    view_.output_stream = static_cast<std::uint8_t>(stream);
    notify();
}

void LaunchStore::apply_game_running() {
    auto scope = update();
    // busy_ stays set, so Play is refused until apply_game_exited.
    phase_ = LaunchPhase::GameRunning;
    view_.progress = 0;
    view_.button_progress = 0;
    view_.progress_open = false;
    view_.button_busy = true;
    view_.button_progress_visible = false;
    notify();
}

void LaunchStore::apply_game_exited() {
    auto scope = update();
    busy_ = false;
    downloading_ = false;
    phase_ = LaunchPhase::Idle;
    view_ = default_launch_status();
    notify();
}

// Only hides the dialog. The launch goes on with busy_ and phase_ untouched, and a later report
// can open it again.
void LaunchStore::dismiss_progress() {
    auto scope = update();
    view_.progress_open = false;
    view_.failed = false;
    notify();
    overlay::close_progress(app_);
}

void clear_nickname_rule(AppContext& app) {
    app.stores().auth->clear_rule_message();
}

void show_nickname_rule(AppContext& app, std::string text) {
    app.stores().auth->show_rule(std::move(text));
}

void notice_addons_busy(AppContext& app) {
    app.stores().overlay->show_notice(texts::kAddonsBusyTitle, texts::kAddonsBusyText,
                                      kAddonsBusyNoticeMs);
}

void set_smoke_nickname(AppContext& app) {
    auto scope = app.update();
    // Two bytes, one short of the minimum in is_valid_nickname, so the name breaks the rule.
    app.stores().auth->set_nickname("ab");
    app.stores().auth->on_nickname_changed("ab");
}

}  // namespace zm_ui::state::launch
