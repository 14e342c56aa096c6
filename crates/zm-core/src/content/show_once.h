#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/feed_source.h"
#include "zm_core/types.h"
#include "zm_net/api.h"
#include "zm_rt/asio.h"

// The show-once rule: the running version's changelog opens by itself once,
// after an update, when it is important. Its memory is "changelog-state.json"
// in the launcher directory.
namespace zm_core::content {

inline constexpr const char* kChangelogStateFile = "changelog-state.json";

struct ChangelogState {
    std::optional<std::string> last_version;  // only a non-empty string counts
    std::vector<std::string> shown;           // the string elements, in order
};

// Never fails: an unreadable file or text that is not JSON reads as empty.
ChangelogState read_changelog_state(const std::filesystem::path& launcher_dir);

// The file's exact text: two-space indent, "[]" inline, no final line feed.
std::string changelog_state_text(std::string_view version, const std::vector<std::string>& shown);

// Writes the state atomically; a failure is logged, not returned.
void save_changelog_state(const std::filesystem::path& launcher_dir, std::string_view version,
                          const std::vector<std::string>& shown);

// The changelog to open now for `current`, or none.
zm_rt::Awaitable<std::optional<ChangelogResponse>> changelog_to_show(
    FeedSource source, std::filesystem::path launcher_dir, std::string current);

}  // namespace zm_core::content
