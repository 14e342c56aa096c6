#include "folders.h"

#include <unicode/ucasemap.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <system_error>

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

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::string current_dir() {
    std::error_code ec;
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

zm_paths::SysError sys_error(const std::error_code& ec) {
    return zm_paths::SysError::from_errno(ec.value());
}

bool exists_no_follow(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Puts one entry (file or link, never a folder) at `target`.
std::expected<void, zm_paths::FsError> place_entry(const fs::path& source, const fs::path& target,
                                                   bool move) {
    std::error_code ec;
    if (move) {
        fs::rename(source, target, ec);
        if (!ec) return {};
        // Another file system: fall back to a copy; the source goes with the old folder.
    }
    ec.clear();
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec) return std::unexpected(zm_paths::FsError("copy", source, sys_error(ec)));
    if (fs::is_symlink(status)) {
        fs::copy_symlink(source, target, ec);
    } else if (fs::is_regular_file(status)) {
        fs::copy_file(source, target, fs::copy_options::none, ec);
    } else {
        return {};  // sockets, pipes, devices are not the player's content
    }
    if (ec) return std::unexpected(zm_paths::FsError("copy", target, sys_error(ec)));
    return {};
}

std::expected<void, zm_paths::FsError> merge_folder(const fs::path& source, const fs::path& target,
                                                    bool move) {
    std::error_code ec;
    if (!exists_no_follow(target)) {
        if (move) {
            fs::rename(source, target, ec);
            if (!ec) return {};
            ec.clear();
        }
        fs::create_directory(target, ec);
        if (ec) return std::unexpected(zm_paths::FsError("mkdir", target, sys_error(ec)));
    } else if (!fs::is_directory(fs::symlink_status(target, ec))) {
        return {};  // a file or link already takes the name: it is kept
    }
    fs::directory_iterator it(source, ec);
    if (ec) return std::unexpected(zm_paths::FsError("read_dir", source, sys_error(ec)));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path from = it->path();
        const fs::path to = target / from.filename();
        const bool is_dir = fs::is_directory(fs::symlink_status(from, ec));
        if (is_dir) {
            auto merged = merge_folder(from, to, move);
            if (!merged) return merged;
        } else if (!exists_no_follow(to)) {
            auto placed = place_entry(from, to, move);
            if (!placed) return placed;
        }
    }
    if (ec) return std::unexpected(zm_paths::FsError("read_dir", source, sys_error(ec)));
    return {};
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
    std::string text = zm_paths::utf8_lossy(zm_hash::cache::absolutize(path, current_dir()));
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return lower_case(text);
}

bool is_strictly_inside(std::string_view inner, std::string_view outer) {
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
    if (resolved == "/") {
        return std::unexpected(
            std::string("Нельзя использовать корень диска в качестве папки игры"));
    }
    const std::string chosen = path_key(resolved);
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
    if (ec) failures.emplace_back("remove", path, sys_error(ec));
}

}  // namespace

std::vector<zm_paths::FsError> clean_game_dir(const fs::path& dir, const fs::path& data_dir,
                                              const std::vector<std::string>& listed) {
    std::vector<zm_paths::FsError> failures;
    const std::string dir_key = path_key(dir.string());
    const std::string data_key = path_key(data_dir.string());
    if (dir_key == data_key || is_strictly_inside(dir_key, data_key)) {
        remove_entry(dir, failures);
        return failures;
    }
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return failures;
    for (const char* entry : kLauncherGameEntries) remove_entry(dir / entry, failures);
    for (const std::string& relative : listed) {
        // A listed path never leaves the folder.
        auto inside = zm_security::safe_join(dir, relative);
        if (inside) remove_entry(*inside, failures);
    }
    // The folder goes only when nothing of the player's is left in it.
    if (fs::is_empty(dir, ec) && !ec) {
        fs::remove(dir, ec);
        if (ec) failures.emplace_back("rmdir", dir, sys_error(ec));
    }
    return failures;
}

}  // namespace zm_core::folders
