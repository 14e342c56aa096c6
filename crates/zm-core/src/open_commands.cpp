#include "open_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>
#include <string_view>
#include <system_error>
#include <utility>

#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_platform/open.h"
#include "zm_rt/blocking.h"
#include "zm_security/url.h"

namespace zm_core {

namespace {

using zm_paths::SysError;

constexpr std::array<std::string_view, 3> kAllowedSchemes = {"http", "https", "mailto"};

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// Log fields from outside (links from server text, opener output) must not be
// able to start a forged log line.
std::string log_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (is_control(c)) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += ch;
        }
    }
    return out;
}

// The URL parser drops edge spaces, controls and inner tabs and line breaks before
// reading the scheme; the opener gets the raw text and might not. Such texts are
// refused so that the opener always sees the scheme that was checked (and no NUL
// cuts the argument short).
bool opener_reads_as_parsed(std::string_view url) {
    if (url.empty() || url.front() == ' ' || url.back() == ' ') return false;
    for (const char ch : url) {
        if (is_control(static_cast<unsigned char>(ch))) return false;
    }
    return true;
}

bool is_allowed_link(std::string_view text) {
    if (!opener_reads_as_parsed(text)) return false;
    auto parsed = zm_security::url::parse(text);
    if (!parsed) return false;
    for (const auto scheme : kAllowedSchemes) {
        if (parsed->scheme() == scheme) return true;
    }
    return false;
}

std::string trim_trailing_space(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The shared opener runner, its complaint trimmed for a log line.
std::expected<void, SysError> run_opener(const zm_platform::ToolPaths& tools,
                                         const std::string& target) {
    auto opened = zm_platform::open::run_system_opener(tools, target);
    if (opened) return {};
    return std::unexpected(
        SysError::of_kind(zm_paths::ErrorKind::Other, trim_trailing_space(opened.error().text())));
}

// A relative folder whose name starts with "-" would read as an option.
std::string opener_argument(const std::filesystem::path& folder) {
    const std::string text = folder.string();
    return text.starts_with('-') ? "./" + text : text;
}

}  // namespace

zm_rt::Awaitable<void> open_external_url(std::string url, zm_platform::ToolPaths tools) {
    if (!is_allowed_link(url)) {
        zm_log::warn("[IPC] Blocked open-external for unsafe URL: {}", log_safe(url));
        co_return;
    }
    // The system opener is waited for (xdg-open may wait for the browser), so it
    // runs on the blocking pool rather than holding a worker.
    auto open = [url, tools = std::move(tools)] { return zm_platform::open::open_url(url, tools); };
    auto outcome = co_await zm_rt::spawn_blocking(std::move(open));
    if (!outcome) {
        zm_log::error("[IPC] open-external failed: {}", outcome.error().display());
    } else if (!*outcome) {
        zm_log::error("[IPC] open-external failed: {}",
                      log_safe(trim_trailing_space(outcome->error().text())));
    }
}

FolderResult open_folder_blocking(const std::filesystem::path& folder,
                                  const zm_platform::ToolPaths& tools) {
    const std::string shown = zm_paths::path_display(folder);
    auto opened = run_opener(tools, opener_argument(folder));
    if (opened) {
        zm_log::info("[OpenFolder] Opened: {}", log_safe(shown));
        return FolderResult{};
    }
    zm_log::error("[OpenFolder] shell.openPath failed for {}: {}", log_safe(shown),
                  log_safe(opened.error().text()));
    return FolderResult{false, shown};
}

zm_rt::Awaitable<FolderResult> open_folder(std::filesystem::path folder,
                                           zm_platform::ToolPaths tools) {
    auto job = [folder = std::move(folder), tools = std::move(tools)] {
        // The opener still gets its chance: it reports a missing folder better than we can.
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        return open_folder_blocking(folder, tools);
    };
    auto outcome = co_await zm_rt::spawn_blocking(std::move(job));
    if (!outcome) {
        FolderResult failed;
        failed.ok = false;
        co_return failed;
    }
    co_return std::move(*outcome);
}

std::filesystem::path mods_folder(const std::optional<std::string>& folder,
                                  const std::filesystem::path& game_dir) {
    if (folder && !folder->empty()) return std::filesystem::path(*folder) / "mods";
    return game_dir / "mods";
}

std::filesystem::path game_logs_folder(const std::filesystem::path& game_dir) {
    return game_dir / "logs";
}

zm_rt::Awaitable<FolderResult> open_launcher_logs(std::filesystem::path logs_dir,
                                                  zm_platform::ToolPaths tools) {
    zm_log::info("[IPC] Opening logs folder: {}", log_safe(zm_paths::path_display(logs_dir)));
    FolderResult result = co_await open_folder(std::move(logs_dir), std::move(tools));
    co_return result;
}

}  // namespace zm_core
