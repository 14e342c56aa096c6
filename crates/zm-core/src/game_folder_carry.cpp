/*
 * Carries the contents of one game folder into another without replacing what is already there.
 * carry_over_game_folder first lets carry_over_user_content do its part, then walks the top level
 * of the old folder, handing folders to merge_folder and other entries to place_entry.
 * merge_folder recurses in the same way and can rename instead of copying. The first failure is
 * returned at once and nothing is rolled back, so entries placed by then stay and a second run
 * passes over them.
 */
#include "game_folder_carry.h"

#include <string>
#include <system_error>

#include "folders.h"

namespace zm_core::folders {

namespace fs = std::filesystem;

namespace {

// Looks at the entry itself, so a dangling link still counts as taking its name; following the
// link would report that nothing is there.
bool exists_no_follow(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Puts one entry (file or link, never a folder) at `target`.
std::expected<void, zm_paths::FsError> place_entry(const fs::path& source, const fs::path& target,
                                                   bool move) {
    std::error_code ec;
    // On POSIX a rename replaces an existing file, so callers check with exists_no_follow that
    // `target` is free before coming here.
    if (move) {
        fs::rename(source, target, ec);
        if (!ec) return {};
        // Another file system: fall back to a copy; the source goes with the old folder.
    }
    ec.clear();
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec) return std::unexpected(zm_paths::FsError("copy", source, ec));
    if (fs::is_symlink(status)) {
        fs::copy_symlink(source, target, ec);
    } else if (fs::is_regular_file(status)) {
        fs::copy_file(source, target, fs::copy_options::none, ec);
    } else {
        return {};  // sockets, pipes, devices are not the player's content
    }
    if (ec) return std::unexpected(zm_paths::FsError("copy", target, ec));
    return {};
}

bool is_launchers_own(const fs::path& name) {
    for (const char* entry : kLauncherGameEntries) {
        if (name == entry) return true;
    }
    return false;
}

}  // namespace

std::expected<void, zm_paths::FsError> merge_folder(const fs::path& source, const fs::path& target,
                                                    bool move) {
    std::error_code ec;
    if (!exists_no_follow(target)) {
        // With nothing at `target`, a single rename carries the whole tree. If that fails, for
        // instance across file systems, the folder is created and its entries are taken one by one
        // below, each trying its own rename first.
        if (move) {
            fs::rename(source, target, ec);
            if (!ec) return {};
            ec.clear();
        }
        // Makes one level only: the parent of `target` has to exist already.
        fs::create_directory(target, ec);
        if (ec) return std::unexpected(zm_paths::FsError("mkdir", target, ec));
    } else if (!fs::is_directory(fs::symlink_status(target, ec))) {
        return {};  // a file or link already takes the name: it is kept
    }
    fs::directory_iterator it(source, ec);
    if (ec) return std::unexpected(zm_paths::FsError("read_dir", source, ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path from = it->path();
        const fs::path to = target / from.filename();
        // A link to a folder does not count as a folder here, so it is carried as a link and the
        // walk cannot follow it out of the tree or round a loop.
        const bool is_dir = fs::is_directory(fs::symlink_status(from, ec));
        if (is_dir) {
            auto merged = merge_folder(from, to, move);
            if (!merged) return merged;
        } else if (!exists_no_follow(to)) {
            auto placed = place_entry(from, to, move);
            if (!placed) return placed;
        }
    }
    // A failed increment turns the iterator into the end one, so only `ec` tells a broken listing
    // from a finished one.
    if (ec) return std::unexpected(zm_paths::FsError("read_dir", source, ec));
    return {};
}

bool is_removed_whole(const fs::path& dir, const fs::path& data_dir) {
    const std::string dir_key = path_key(dir.string());
    const std::string data_key = path_key(data_dir.string());
    return dir_key == data_key || is_strictly_inside(dir_key, data_key);
}

std::expected<void, zm_paths::FsError> carry_over_game_folder(const fs::path& old_dir,
                                                              const fs::path& new_dir) {
    if (auto carried = carry_over_user_content(old_dir, new_dir, /*move=*/false); !carried) {
        return carried;
    }
    const std::string new_key = path_key(new_dir.string());
    std::error_code ec;
    fs::directory_iterator it(old_dir, ec);
    if (ec) return std::unexpected(zm_paths::FsError("read_dir", old_dir, ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path from = it->path();
        // Mods and resource packs came along above; the launcher's other
        // entries are put in place by the next sync.
        if (is_launchers_own(from.filename())) continue;
        const fs::path to = new_dir / from.filename();
        std::error_code status_ec;
        if (fs::is_directory(fs::symlink_status(from, status_ec))) {
            // The new folder inside this one would be copied into itself.
            const std::string from_key = path_key(from.string());
            // With an old folder /a and a new one /a/b/c, the entry /a/b is passed over whole,
            // because /a/b/c lies inside it.
            if (new_key == from_key || is_strictly_inside(new_key, from_key)) continue;
            if (auto merged = merge_folder(from, to, /*move=*/false); !merged) return merged;
        } else if (!exists_no_follow(to)) {
            if (auto placed = place_entry(from, to, /*move=*/false); !placed) return placed;
        }
    }
    if (ec) return std::unexpected(zm_paths::FsError("read_dir", old_dir, ec));
    return {};
}

}  // namespace zm_core::folders
