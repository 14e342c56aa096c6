/*
 * Decides which folder may hold the game, brings the player's content to a new one and clears out
 * an old one. Folders are compared by the text keys of path_key(), so validation and the
 * copy-into-itself check share one notion of sameness. Validation and carrying stop at the first
 * refusal or failure, whereas cleaning goes on and returns the failures it gathered.
 */
#include "folders.h"

#include <unicode/ucasemap.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "game_folder_carry.h"
#include "zm_hash/cache.h"
#include "zm_paths/node.h"
#include "zm_paths/text.h"
#include "zm_security/safe_join.h"

namespace zm_core::folders {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 14> kSystemDirs = {
    "/bin",  "/boot", "/dev", "/etc", "/lib",    "/lib64",   "/proc",
    "/sbin", "/sys",  "/usr", "/var", "/System", "/Library", "/Applications"};

// An empty variable counts as unset, which keeps empty strings out of the forbidden and user-root
// lists.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::string current_dir() {
    std::error_code ec;
    // The error_code form keeps a deleted working directory from throwing; the root stands in for
    // it.
    const fs::path cwd = fs::current_path(ec);
    return ec || cwd.empty() ? std::string("/") : cwd.string();
}

// Full Unicode lower-casing (root locale, so no Turkish dotless i); the input is
// valid UTF-8.
std::string lower_case(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                             &ucasemap_close);
    if (U_FAILURE(status)) return text;
    // Lower-casing can lengthen UTF-8 text: U+0130 takes 2 bytes and becomes 3. Seventeen of them
    // are 34 bytes, so the buffer is 50 while 51 are needed; ICU then reports an overflow with the
    // full length, and the second pass has room. If ICU fails, the input comes back unchanged.
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t length =
            ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) return text;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return text;
}

}  // namespace

std::optional<std::string> home_dir() {
    return env_value("HOME");
}

std::vector<std::string> forbidden_game_dirs() {
    std::vector<std::string> out;
    if (auto home = home_dir()) out.push_back(std::move(*home));
    out.insert(out.end(), kSystemDirs.begin(), kSystemDirs.end());
    return out;
}

std::vector<std::string> user_root_dirs() {
    std::vector<std::string> out;
    for (const char* name : {"HOME", "APPDATA", "LOCALAPPDATA"}) {
        if (auto value = env_value(name)) out.push_back(std::move(*value));
    }
    return out;
}

std::string path_key(std::string_view path) {
    // utf8_lossy() comes before lower_case(), which needs valid UTF-8. "/Games/ZM/" ends as
    // "/games/zm", and "/" as the empty key.
    std::string text = zm_paths::utf8_lossy(zm_hash::cache::absolutize(path, current_dir()));
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return lower_case(text);
}

bool is_strictly_inside(std::string_view inner, std::string_view outer) {
    // The separator test stops a shared prefix from counting: "/home/ab" starts with "/home/a",
    // but its next character is "b", while "/home/a/games" has "/" there. Equal keys are not
    // inside each other.
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

std::expected<void, std::string> validate_game_dir(std::string_view path,
                                                   const std::vector<std::string>& forbidden,
                                                   const std::vector<std::string>& user_roots) {
    if (zm_paths::trim_white_space(path).empty()) {
        return std::unexpected(std::string("Пустой путь к папке игры"));
    }
    if (path.empty() || path.front() != '/') {
        return std::unexpected(std::string("Путь к папке игры должен быть абсолютным"));
    }
    const std::string resolved = zm_paths::node::resolve(path, current_dir());
    // The root's empty key would count below as a parent of the forbidden folders; testing it here
    // gives it a message of its own.
    if (resolved == "/") {
        return std::unexpected(
            std::string("Нельзя использовать корень диска в качестве папки игры"));
    }
    const std::string chosen = path_key(resolved);
    // Take "/home/a" and "/usr" as forbidden and "/home/a" as a user root: "/home" is refused for
    // containing the first, "/usr/games" for lying inside the second, and "/home/a/games" passes.
    // The loop goes on after such a pass because a later entry may still refuse the path.
    for (const std::string& entry : forbidden) {
        const std::string key = path_key(entry);
        if (key == chosen) return std::unexpected("Недопустимая директория: " + entry);
        if (is_strictly_inside(key, chosen)) {
            return std::unexpected("Директория содержит системные файлы: " + entry);
        }
        if (is_strictly_inside(chosen, key)) {
            bool user_root = false;
            for (const std::string& root : user_roots)
                user_root = user_root || path_key(root) == key;
            if (!user_root) return std::unexpected("Недопустимая директория: " + entry);
        }
    }
    return {};
}

std::expected<void, zm_paths::FsError> carry_over_user_content(const fs::path& old_dir,
                                                               const fs::path& new_dir, bool move) {
    const std::string new_key = path_key(new_dir.string());
    for (const char* name : kCarriedFolders) {
        const fs::path source = old_dir / name;
        std::error_code ec;
        // A link stays behind: what it points to is not inside the game folder.
        if (!fs::is_directory(fs::symlink_status(source, ec))) continue;
        // The new folder inside the carried one would be copied into itself.
        const std::string source_key = path_key(source.string());
        if (new_key == source_key || is_strictly_inside(new_key, source_key)) continue;
        auto merged = merge_folder(source, new_dir / name, move);
        // Stops at the first failure; a folder merged before it stays in the new place.
        if (!merged) return merged;
    }
    return {};
}

namespace {

// Removes one path, a link as a link; a missing path is not a failure.
void remove_entry(const fs::path& path, std::vector<zm_paths::FsError>& failures) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return;
    fs::remove_all(path, ec);
    if (ec) failures.emplace_back("remove", path, ec);
}

}  // namespace

std::vector<zm_paths::FsError> clean_game_dir(const fs::path& dir, const fs::path& data_dir,
                                              const std::vector<std::string>& listed) {
    std::vector<zm_paths::FsError> failures;
    if (is_removed_whole(dir, data_dir)) {
        remove_entry(dir, failures);
        return failures;
    }
    std::error_code ec;
    // symlink_status() does not follow links, so a game folder that is itself a link is left alone
    // here, as is a missing one.
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return failures;
    for (const char* entry : kLauncherGameEntries) remove_entry(dir / entry, failures);
    for (const std::string& relative : listed) {
        // A listed path never leaves the folder.
        auto inside = zm_security::safe_join(dir, relative);
        if (inside) remove_entry(*inside, failures);
    }
    // The folder goes only when nothing of the player's is left in it.
    if (fs::is_empty(dir, ec) && !ec) {
        // Uses remove() and not remove_all(): a file that appears after the emptiness test makes
        // this fail and be reported instead of being deleted.
        fs::remove(dir, ec);
        if (ec) failures.emplace_back("rmdir", dir, ec);
    }
    return failures;
}

}  // namespace zm_core::folders
