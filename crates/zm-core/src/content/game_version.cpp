/*
 * Works out the game version to display from the id in the installed client's version.json. The
 * task runs the file read on the blocking pool, installed_game_version takes out the id, and
 * version_from_id cuts the number from it. A missing or unreadable file or id ends in an empty
 * result without a log line.
 */
#include "content/game_version.h"

#include <nlohmann/json.hpp>

#include "zm_json/reader.h"
#include "zm_paths/read.h"
#include "zm_paths/text.h"
#include "zm_rt/blocking.h"

namespace zm_core::content {

std::string version_from_id(std::string_view id) {
    constexpr std::string_view kWord = "Fabric";
    // "Fabric-x Fabric 1.21.4" passes over the first match, which has no white space after it, and
    // gives "1.21.4".
    for (auto at = id.find(kWord); at != std::string_view::npos; at = id.find(kWord, at + 1)) {
        const auto after = id.substr(at + kWord.size());
        // Trimming the end as well changes nothing: the run below stops at
        // white space.
        const auto rest = zm_paths::trim_white_space(after);
        // The start moves only if leading white space was trimmed, so equal pointers mean there
        // was none.
        if (rest.data() == after.data()) continue;  // no white space after the word
        std::size_t run = 0;
        while (run < rest.size() && (zm_paths::is_ascii_digit(rest[run]) || rest[run] == '.')) {
            ++run;
        }
        if (run > 0) return std::string(rest.substr(0, run));
    }
    return std::string(id);
}

std::optional<std::string> installed_game_version(const std::filesystem::path& data_dir) {
    auto text = zm_paths::read_to_string(data_dir / "client" / "version.json");
    if (!text) return std::nullopt;
    auto document = zm_json::parse_bytes(*text);
    if (!document) return std::nullopt;
    const auto& json = document->json();
    if (!json.is_object()) return std::nullopt;
    const auto id = json.find("id");
    if (id == json.end() || !id->is_string()) return std::nullopt;
    const auto& value = id->get_ref<const std::string&>();
    if (value.empty()) return std::nullopt;
    return version_from_id(value);
}

zm_rt::Awaitable<std::optional<std::string>> installed_game_version_task(
    std::filesystem::path data_dir) {
    auto read = [data_dir = std::move(data_dir)] { return installed_game_version(data_dir); };
    auto version = co_await zm_rt::spawn_blocking(std::move(read));
    // No value from the pool itself also gives nothing.
    co_return version ? std::move(*version) : std::nullopt;
}

}  // namespace zm_core::content
