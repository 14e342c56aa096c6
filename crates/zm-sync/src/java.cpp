/*
 * Puts a Java 21 runtime into the data directory when neither an installed runtime nor a system
 * Java ends the stage first. sync_java is the coroutine that decides, downloads the archive and
 * hands the disk work to a blocking thread. install_java_blocking then clears the old folders,
 * unpacks into a staging folder, picks the runtime's home, judges its links and renames it into
 * place. Links are judged twice, by their text during unpacking and by following them on the
 * finished tree, because where a link really leads depends on the other entries. Failures travel
 * back as SyncError values.
 */
#include "java.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "link_jail.h"
#include "plain_file.h"
#include "zm_log/logger.h"
#include "zm_paths/stat.h"
#include "zm_paths/sys_error.h"
#include "zm_progress_titles/titles.h"
#include "zm_rt/blocking.h"
#include "zm_security/safe_join.h"
#include "zm_sync/retry_budget.h"

namespace zm_sync::java {

namespace {

namespace fs = std::filesystem;
using Outcome = std::expected<void, SyncError>;

// PERM restores the modes stored in the archive, so bin/java stays executable. The other two make
// libarchive itself refuse to write through a symbolic link or to a path with "..", on top of the
// safe_join checks in unpack_tar_gz.
constexpr int kExtractFlags =
    ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

// For std::filesystem calls, whose error code carries an errno number on this platform.
SyncError fs_error(const char* op, const fs::path& path, const std::error_code& ec) {
    return SyncError{zm_paths::FsError(op, path, zm_paths::SysError::from_errno(ec.value()))};
}

// For calls that report through errno, such as rename and access. It must come right after the
// failed call, before another one can change that value.
SyncError fs_error_now(const char* op, const fs::path& path) {
    return SyncError{zm_paths::FsError(op, path, zm_paths::SysError::last())};
}

// A stat that fails for whatever reason counts as absent.
bool exists_following(const fs::path& path) {
    return zm_paths::stat_file(path).has_value();
}

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// The kind of refusal goes in brackets and the entry last: unsafe("path", "../x") reads "Unsafe
// entry in the Java archive (path): ../x".
SyncError unsafe(std::string_view what, std::string_view name) {
    return SyncError::other(fmt::format("Unsafe entry in the Java archive ({}): {}", what, name));
}

// libarchive may fail without a message (a gzip header with nothing behind it).
std::string archive_failure(archive* a, std::string_view step) {
    if (const char* text = archive_error_string(a); text != nullptr) return text;
    return fmt::format("The Java archive cannot be unpacked ({})", step);
}

// Whether a link of the entry `name` pointing at `target` stays within the
// archive root by its text alone. The folder that is kept is judged again,
// with all links followed, once everything is unpacked.
bool link_stays_inside(std::string_view name, std::string_view target) {
    // Joining an absolute path would drop the left side, so such a target is refused before the
    // join.
    if (target.empty() || target.starts_with('/')) return false;
    const fs::path from = fs::path(std::string(name)).parent_path();
    // The target is read from the link's own folder. For the entry "jdk/bin/a", "../lib/b" becomes
    // "jdk/lib/b" and passes, while "../../../x" becomes "../x" and is refused.
    const fs::path joined = (from / std::string(target)).lexically_normal();
    const std::string text = joined.generic_string();
    // The slash matters: "..data" is an ordinary name within the root, "../data" is not.
    return !(text == ".." || text.starts_with("../"));
}

// Copies the current entry block by block. Each block comes with its offset, so gaps in a sparse
// file need no data, and the block's memory belongs to the reader until the next read.
std::expected<void, SyncError> copy_data(archive* in, archive* out) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(in, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        // libarchive's codes fall as the trouble grows: OK is 0, WARN -20, FAILED -25, FATAL -30.
        // Below WARN is thus a real failure, while a mere warning lets the work go on; the other
        // checks against ARCHIVE_WARN work alike.
        if (status < ARCHIVE_WARN) {
            return std::unexpected(SyncError::other(archive_failure(in, "reading an entry")));
        }
        if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) {
            return std::unexpected(SyncError::other(archive_failure(out, "writing an entry")));
        }
    }
}

// A folder moved into place must be a folder itself: a link would move as a
// link, its text then read from the data directory.
bool is_plain_folder(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the path itself, not at what a link points to. If it fails, the type
    // it gives is no directory and the answer is false.
    return fs::is_directory(fs::symlink_status(path, ec));
}

// Staging folders of installs that never ended (the process was stopped) hold
// a whole runtime each; no install runs beside this one.
void remove_stale_staging(const fs::path& data_dir) {
    // Paths are collected first and removed afterwards, since it is unspecified what an open
    // directory_iterator shows once entries are deleted under it.
    std::vector<fs::path> stale;
    std::error_code ec;
    for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().native().starts_with(kStagingPrefix)) stale.push_back(it->path());
    }
    for (const fs::path& dir : stale) {
        std::error_code removed;
        fs::remove_all(dir, removed);
        // A folder that cannot be removed is only logged and does not stop the install.
        if (removed) {
            zm_log::warn("[UpdateController] Failed to remove a stale Java staging folder {}: {}",
                         dir.string(), zm_paths::SysError::from_errno(removed.value()).text());
        } else {
            zm_log::info("[UpdateController] Removed a stale Java staging folder {}", dir.string());
        }
    }
}

}  // namespace

// Any word but "arm64" selects the x64 build: "arm64" gives "jdk-21_macos-aarch64_bin.tar.gz",
// "x86_64" gives "jdk-21_macos-x64_bin.tar.gz".
std::string archive_name(std::string_view arch) {
    return fmt::format("jdk-21_macos-{}_bin.tar.gz", arch == "arm64" ? "aarch64" : "x64");
}

std::string installed_marker_text(std::string_view installed_at) {
    // ordered_json keeps the order of insertion; the plain json type would sort the keys and put
    // installedAt first.
    nlohmann::ordered_json marker;
    marker["installedBy"] = "Zelmora Launcher";
    marker["installedAt"] = std::string(installed_at);
    marker["version"] = 21;
    return marker.dump(2);
}

std::vector<fs::path> find_jdk_dirs(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    // A folder that cannot be read ends the loop through ec, so the caller gets an empty or
    // shorter list and no error.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // is_directory follows links, so a link to a folder passes it and needs the second test.
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
        if (it->path().filename().native().starts_with("jdk-21")) found.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the caller's choice of the first candidate
    // repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// Reads headers one at a time and rewrites each entry's paths to lie under `into` before the disk
// writer sees them. The first refusal or failure returns at once and leaves what was already
// written, which install_java_blocking removes along with its staging folder.
std::expected<void, SyncError> unpack_tar_gz(const fs::path& archive_path, const fs::path& into) {
    Reader reader(archive_read_new(), archive_read_free);
    Writer writer(archive_write_disk_new(), archive_write_free);
    if (!reader || !writer) return std::unexpected(SyncError::other("libarchive: out of memory"));
    archive* in = reader.get();
    archive* out = writer.get();
    // Just these two are enabled, so an archive of another format is not recognised.
    archive_read_support_filter_gzip(in);
    archive_read_support_format_tar(in);
    archive_write_disk_set_options(out, kExtractFlags);
    if (archive_read_open_filename(in, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return std::unexpected(SyncError::other(archive_failure(in, "opening")));
    }
    // What is a file now, by its path: a hard link may only name one of these.
    std::unordered_set<std::string> files;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(in, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) {
            return std::unexpected(SyncError::other(archive_failure(in, "reading a header")));
        }
        const char* raw = archive_entry_pathname(entry);
        if (raw == nullptr) return std::unexpected(unsafe("unreadable name", ""));
        const std::string name = raw;
        auto target = zm_security::safe_join(into, name);
        if (!target) return std::unexpected(unsafe("path", name));

        const auto type = archive_entry_filetype(entry);
        // Stays true for regular files and hard links: a hard link is a file under its new name
        // too, and a later hard link may name it in turn.
        bool is_file = true;
        if (const char* hardlink = archive_entry_hardlink(entry); hardlink != nullptr) {
            // The tar reader gives a hard link no file type of its own (GNU tar
            // makes them for identical files); it may only name a file that this
            // archive unpacked before it.
            if (type != 0 && type != AE_IFREG) return std::unexpected(unsafe("hard link", name));
            auto linked = zm_security::safe_join(into, hardlink);
            if (!linked) return std::unexpected(unsafe("hard link", name));
            if (!files.contains(linked->native())) {
                return std::unexpected(unsafe("hard link", name));
            }
            // A relative hard link target would be looked up from the process's working directory,
            // so it is replaced by the full path, as the entry's own name is below.
            archive_entry_set_hardlink(entry, linked->c_str());
        } else if (type == AE_IFLNK) {
            // Unlike a hard link's target, this text is stored unchanged, because the system reads
            // it from the link's own folder.
            const char* link = archive_entry_symlink(entry);
            if (link == nullptr || !link_stays_inside(name, link)) {
                return std::unexpected(unsafe("link", name));
            }
            is_file = false;
        } else if (type == AE_IFDIR) {
            is_file = false;
        } else if (type != AE_IFREG) {
            return std::unexpected(unsafe("type", name));
        }
        archive_entry_set_pathname(entry, target->c_str());
        // The octal mask keeps the nine permission bits and the sticky bit and drops setuid
        // (04000) and setgid (02000): 04755 becomes 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 01777);

        if (archive_write_header(out, entry) < ARCHIVE_WARN) {
            return std::unexpected(SyncError::other(archive_failure(out, "creating an entry")));
        }
        if (is_file) {
            files.insert(target->native());
        } else {
            // A later entry may replace an earlier one. If "a" comes first as a file and then as a
            // symbolic link, it leaves the set, and a hard link to "a" after that is refused.
            files.erase(target->native());
        }
        // Entries without a size, such as folders and symbolic links, have nothing to copy.
        if (archive_entry_size(entry) > 0) {
            if (auto copied = copy_data(in, out); !copied) return copied;
        }
        if (archive_write_finish_entry(out) < ARCHIVE_WARN) {
            return std::unexpected(SyncError::other(archive_failure(out, "finishing an entry")));
        }
    }
    // The disk writer puts off some work, such as final folder permissions, until it is closed.
    // Closing here and not in the deleter lets a failure be reported.
    if (archive_write_close(out) < ARCHIVE_WARN) {
        return std::unexpected(SyncError::other(archive_failure(out, "closing")));
    }
    return {};
}

std::expected<void, SyncError> install_java_blocking(const fs::path& data_dir,
                                                     const fs::path& archive_path,
                                                     std::string installed_at,
                                                     std::int64_t now_ms) {
    const fs::path java = data_dir / kJavaDir;
    std::error_code ec;
    remove_stale_staging(data_dir);
    if (exists_following(java)) {
        // Without the marker nothing tells who filled the folder, so it is kept under another
        // name. From here until the rename at the end there is no java folder, and a failure in
        // between leaves none.
        if (exists_following(java / kInstalledMarker)) {
            fs::remove_all(java, ec);
            if (ec) return std::unexpected(fs_error("rmdir", java, ec));
        } else {
            const fs::path backup = data_dir / ("java_backup_" + std::to_string(now_ms));
            if (std::rename(java.c_str(), backup.c_str()) != 0) {
                return std::unexpected(fs_error_now("rename", java));
            }
        }
    }
    if (::access(archive_path.c_str(), R_OK) != 0) {
        return std::unexpected(fs_error_now("open", archive_path));
    }
    // The result is not read: without this folder, creating the staging folder below fails and
    // reports it.
    fs::create_directories(data_dir, ec);
    // Unpacked into a folder of its own, so that nothing but this archive's
    // content is ever chosen; links are checked against its resolved path.
    const fs::path root = fs::weakly_canonical(data_dir, ec);
    // Staging lies in the data directory so that the final rename stays on one file system, as
    // rename cannot cross two. If the path cannot be resolved, data_dir is used as given.
    const fs::path staging =
        (ec ? data_dir : root) / (std::string(kStagingPrefix) + std::to_string(now_ms));
    // Runs on each return below, success included, when it clears whatever the archive held
    // besides the runtime. Its own errors are dropped; a folder that stays is met again by
    // remove_stale_staging at the next install.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{staging};
    fs::remove_all(staging, ec);
    // create_directory answers false without an error when the folder is already there, so both
    // results are tested: the unpacking must start in a new folder.
    if (!fs::create_directory(staging, ec) || ec) {
        return std::unexpected(fs_error("mkdir", staging, ec));
    }
    if (auto unpacked = unpack_tar_gz(archive_path, staging); !unpacked) return unpacked;

    const std::vector<fs::path> candidates = find_jdk_dirs(staging);
    if (candidates.empty()) {
        return std::unexpected(SyncError::other("В архиве Java не найден каталог jdk-21"));
    }
    // The first candidate by path is the fallback, but a bundle wins. With
    // "jdk-21.jdk/Contents/Home/bin/java" present, source becomes "jdk-21.jdk/Contents/Home" and
    // wrapper "jdk-21.jdk"; for a flat "jdk-21" folder wrapper stays empty.
    fs::path source = candidates.front();
    fs::path wrapper;
    for (const fs::path& candidate : candidates) {
        if (exists_following(candidate / "Contents/Home/bin/java")) {
            source = candidate / "Contents/Home";
            wrapper = candidate;
            break;
        }
    }
    // Gives a path for error texts from the staging folder on: "bin/x" becomes
    // "jdk-21.jdk/Contents/Home/bin/x", and "." stands for the home itself.
    const auto shown = [&](const std::string& inside) {
        fs::path name = source.lexically_relative(staging);
        if (inside != ".") name /= inside;
        return name.generic_string();
    };
    // find_jdk_dirs has already turned away a linked top folder, so for a bundle the two levels
    // below it remain to be tested.
    if (!wrapper.empty() && !(is_plain_folder(wrapper / "Contents") && is_plain_folder(source))) {
        return std::unexpected(unsafe("link", shown(".")));
    }
    // Only the runtime's home survives the move: each of its links must
    // resolve within it.
    if (auto breach = link_jail::find_breach(source)) {
        return std::unexpected(unsafe(breach->what, shown(breach->name)));
    }
    // rename can replace a folder only if that is empty, so whatever is at java goes first. A
    // failed removal shows up as a failed rename.
    if (exists_following(java)) fs::remove_all(java, ec);
    if (std::rename(source.c_str(), java.c_str()) != 0) {
        return std::unexpected(fs_error_now("rename", source));
    }
    if (!wrapper.empty()) {
        std::error_code removed;
        fs::remove_all(wrapper, removed);
        // Only worth a warning, because Cleanup tries the whole staging folder again on return.
        if (removed) {
            zm_log::warn("[UpdateController] Failed to remove JDK wrapper: {}",
                         zm_paths::SysError::from_errno(removed.value()).text());
        }
    }
    // Written after the move, so a stop between the two leaves an unmarked folder, which a later
    // install renames and does not delete.
    const fs::path marker = java / kInstalledMarker;
    if (!write_plain_file(marker, installed_marker_text(installed_at))) {
        return std::unexpected(fs_error_now("open", marker));
    }
    // Reached only on success; a failed install leaves the archive where it is.
    fs::remove(archive_path, ec);
    return {};
}

// java_ready is held by reference across suspensions, so the caller must keep it alive until the
// coroutine ends.
zm_rt::Awaitable<std::expected<void, SyncError>> sync_java(
    std::shared_ptr<session::SyncSession> session, JavaReady& java_ready,
    std::string installed_at) {
    session->report(SyncProgress::make("Java Runtime", ProgressStage::Checking, 1)
                        .with_detail(zm_progress_titles::kCheckingJava));
    const fs::path java = session->data_dir / kJavaDir;
    // An installed runtime ends the stage whatever the system Java detection
    // answers, so the stage does not wait for it: the game start does, and the
    // detection's Java start goes on beside the rest of the launch.
    if (exists_following(java / "bin" / "java")) co_return Outcome{};
    if (co_await java_ready.wait()) co_return Outcome{};
    if (exists_following(java)) {
        zm_log::warn(
            "[UpdateController] java/ exists but has no binary — broken install, re-downloading");
    }
    // One name serves as the manifest key, the last part of the URL and the label shown for the
    // download.
    const std::string name = archive_name(session->platform.arch);
    session->report(SyncProgress::make(name, ProgressStage::InstallingJava, 1));
    const fs::path archive_path = session->data_dir / kArchiveFile;
    auto manifest = co_await session->manifest();
    if (!manifest) co_return std::unexpected(std::move(manifest.error()));

    // Slashes at the end are cut so that exactly one stands before "public".
    std::string base = session->api.base_url;
    while (base.ends_with('/')) base.pop_back();
    zm_net::secure::VerifiedDownload download;
    if (const ManifestJavaEntry* entry = manifest->java.find(name); entry && entry->sha256) {
        download.expected = entry->sha256;
    }
    download.kind = zm_hash::HashKind::Sha256;
    download.url = base + "/public/" + name;
    download.dest = archive_path;
    download.label = name;
    download.options.max_attempts = retry::kTransferAttempts;
    if (auto made = co_await create_folder_off_worker(session->data_dir); !made) {
        co_return std::unexpected(SyncError{std::move(made.error())});
    }
    auto fetched = co_await session->download_verified(std::move(download));
    if (!fetched) co_return std::unexpected(SyncError{std::move(fetched.error())});

    session->report(SyncProgress::make("Распаковка Java...", ProgressStage::Checking, 1));
    // The closure owns copies of all it needs, since it runs on another thread. The time is read
    // once, so the backup and staging folders carry the same number.
    auto install = [data_dir = session->data_dir, archive_path,
                    installed_at = std::move(installed_at), now = session->now_ms()] {
        return install_java_blocking(data_dir, archive_path, installed_at, now);
    };
    auto installed = co_await zm_rt::spawn_blocking(std::move(install));
    // Two layers can fail: the outer one is the blocking task itself, the inner one, returned
    // below, is the install's own result.
    if (!installed) co_return std::unexpected(SyncError::other(installed.error().display()));
    co_return std::move(*installed);
}

}  // namespace zm_sync::java
