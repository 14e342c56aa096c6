/*
 * Decides whether the running version's changelog should open now, and records the decision so
 * that later calls need not repeat it. changelog_to_show reads the state file, settles without a
 * request if it can, otherwise fetches, and saves before it returns. A failed fetch is the one
 * path that skips the save.
 */
#include "content/show_once.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "content/changelog.h"
#include "zm_json/reader.h"
#include "zm_log/logger.h"
#include "zm_paths/atomic_write.h"
#include "zm_paths/read.h"
#include "zm_rt/blocking.h"

namespace zm_core::content {

// Each unreadable part falls back to its default: a broken file gives an empty state, while a bad
// lastVersion does not lose the shown list.
ChangelogState read_changelog_state(const std::filesystem::path& launcher_dir) {
    ChangelogState state;
    auto text = zm_paths::read_to_string(launcher_dir / kChangelogStateFile);
    if (!text) return state;
    auto document = zm_json::parse_bytes(*text);
    if (!document) return state;
    const auto& json = document->json();
    if (!json.is_object()) return state;
    if (auto last = json.find("lastVersion"); last != json.end() && last->is_string()) {
        auto version = last->get<std::string>();
        // An empty version is left unset, so it counts as a first run.
        if (!version.empty()) state.last_version = std::move(version);
    }
    if (auto shown = json.find("shown"); shown != json.end() && shown->is_array()) {
        for (const auto& element : *shown) {
            if (element.is_string()) state.shown.push_back(element.get<std::string>());
        }
    }
    return state;
}

// Bytes that are not valid UTF-8 are replaced in the dump, where the library's default handler
// would throw.
std::string changelog_state_text(std::string_view version, const std::vector<std::string>& shown) {
    nlohmann::ordered_json state;
    state["lastVersion"] = std::string(version);
    state["shown"] = shown;
    // nlohmann writes an empty array as "[]" on the member's line and no final
    // line feed, which is the file's form.
    return state.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void save_changelog_state(const std::filesystem::path& launcher_dir, std::string_view version,
                          const std::vector<std::string>& shown) {
    const auto text = changelog_state_text(version, shown);
    auto written = zm_paths::write_atomic(launcher_dir / kChangelogStateFile, text);
    // A failed write is only logged, so callers carry on and are not told.
    if (!written) {
        zm_log::warn("[IPC] Failed to save changelog state: {}", written.error().display());
    }
}

namespace {

// The state file is read and written on the blocking pool, off the async workers.
zm_rt::Awaitable<ChangelogState> read_state_on_pool(std::filesystem::path launcher_dir) {
    auto read = [launcher_dir = std::move(launcher_dir)] {
        return read_changelog_state(launcher_dir);
    };
    auto state = co_await zm_rt::spawn_blocking(std::move(read));
    // If the pool gives no state, the default one has no last_version, and changelog_to_show takes
    // it as a first run.
    co_return state ? std::move(*state) : ChangelogState{};
}

zm_rt::Awaitable<void> save_state_on_pool(std::filesystem::path launcher_dir, std::string version,
                                          std::vector<std::string> shown) {
    auto save = [launcher_dir = std::move(launcher_dir), version = std::move(version),
                 shown = std::move(shown)] { save_changelog_state(launcher_dir, version, shown); };
    (void)co_await zm_rt::spawn_blocking(std::move(save));
}

}  // namespace

zm_rt::Awaitable<std::optional<ChangelogResponse>> changelog_to_show(
    FeedSource source, std::filesystem::path launcher_dir, std::string current) {
    auto state = co_await read_state_on_pool(launcher_dir);
    // Settled when no last version is known, the version has not changed, or it was shown before.
    // With last "1.2", current "1.3" and shown ["1.1"] none holds and the fetch goes ahead; going
    // back to "1.1" would settle at once.
    const bool decided = !state.last_version || *state.last_version == current ||
                         std::ranges::find(state.shown, current) != state.shown.end();
    if (decided) {
        co_await save_state_on_pool(launcher_dir, current, state.shown);
        co_return std::nullopt;
    }
    auto fetched = co_await fetch_changelog(std::move(source), current);
    if (!fetched) {
        // Nothing is saved, so the next call decides again.
        zm_log::warn("[IPC] Failed to fetch changelog for {}: {}", current,
                     fetched.error().display());
        co_return std::nullopt;
    }
    auto& changelog = *fetched;
    // No changelog, no text or not important: the version is saved as the last one without joining
    // shown, and is not fetched again while it stays the last.
    if (!changelog || changelog->content.empty() || !changelog->important) {
        co_await save_state_on_pool(launcher_dir, current, state.shown);
        co_return std::nullopt;
    }
    // Added before the save, so the next call finds it in the file and gives nothing.
    state.shown.push_back(current);
    co_await save_state_on_pool(launcher_dir, current, state.shown);
    zm_log::info("[IPC] Showing changelog for version {}", current);
    co_return std::move(changelog);
}

}  // namespace zm_core::content
