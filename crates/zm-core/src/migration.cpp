/*
 * Carries a launcher directory over from 1.x and clears old update downloads out of the temporary
 * directory. A run reads the record, fills in what it lacks, stamps the first run over 1.x data,
 * removes the downloads and writes the record back only if it changed or did not exist. Removal
 * works by two functions that call each other, one per entry and one per directory, passing open
 * descriptors down the tree. Failures are logged and do not stop the run.
 */
#include "migration.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "zm_hash/remove.h"
#include "zm_json/writer.h"
#include "zm_log/logger.h"
#include "zm_paths/atomic_write.h"
#include "zm_paths/read.h"
#include "zm_paths/stat.h"
#include "zm_paths/text.h"

namespace zm_core::migration {

namespace fs = std::filesystem;
namespace json = zm_json;
using zm_paths::SysError;

namespace {

// Deeper trees are refused rather than risking the stack or the descriptor table.
constexpr int kMaxTreeDepth = 256;

// Sole owner of a descriptor, closed on destruction. Copying is barred because a second close of
// the same number could hit a file opened in between.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Declared ahead because empty_dir calls it for each entry and it calls empty_dir for each
// directory. The depth counts levels below the entry the removal began with, which has 0.
std::expected<void, SysError> remove_tree_at(int parent, const char* name, int depth);

// Empties the open directory `dir` (owned by the caller). Works on descriptors and
// never follows a symbolic link, so a folder swapped for a link while we walk it
// (the temporary directory is shared) cannot send the removal elsewhere.
std::expected<void, SysError> empty_dir(Fd& dir, int depth) {
    // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate is
    // spent on that, so the caller's descriptor stays open for the removals below.
    const int walk_fd = ::dup(dir.get());
    if (walk_fd < 0) return std::unexpected(SysError::last());
    DIR* stream = ::fdopendir(walk_fd);
    if (stream == nullptr) {
        // Read before close, which may change errno. A failed fdopendir leaves the descriptor with
        // us, so it has to be closed here.
        const SysError error = SysError::last();
        ::close(walk_fd);
        return std::unexpected(error);
    }
    // All names are gathered before the first removal, so the directory does not change while it
    // is being read. The stream is also closed by then, which leaves one open descriptor per level
    // during the recursion.
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // zeroed before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    // Kept aside because closedir may overwrite errno.
    const int read_errno = errno;
    ::closedir(stream);
    if (read_errno != 0) return std::unexpected(SysError::from_errno(read_errno));

    for (const auto& name : names) {
        // The first failure ends the walk; entries removed before it stay removed.
        if (auto removed = remove_tree_at(dir.get(), name.c_str(), depth + 1); !removed) {
            return removed;
        }
    }
    return {};
}

std::expected<void, SysError> remove_tree_at(int parent, const char* name, int depth) {
    struct stat status {};
    if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(SysError::last());
    }
    // Files, links and other non-directories go here, before the depth test, since they need no
    // further descent.
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(parent, name, 0) != 0) return std::unexpected(SysError::last());
        return {};
    }
    // A directory at depth 256 is still emptied and one at 257 is refused. The error travels up,
    // so the directories above it stay too.
    if (depth > kMaxTreeDepth) {
        return std::unexpected(
            SysError::of_kind(zm_paths::ErrorKind::Other, "directory tree too deep"));
    }
    // The name may have been replaced since fstatat. With these flags the open fails if it is now
    // a link or not a directory.
    Fd dir(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return std::unexpected(SysError::last());
    if (auto emptied = empty_dir(dir, depth); !emptied) return emptied;
    // Succeeds only on an empty directory, so something added after the listing makes this fail
    // rather than vanish unseen.
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) return std::unexpected(SysError::last());
    return {};
}

// The entry's kind is read without following links: a link is removed as a file,
// a directory with all it holds.
std::expected<void, SysError> remove_entry(const fs::path& path, bool is_dir) {
    if (!is_dir) return zm_hash::remove::remove_file_now(path);
    // AT_FDCWD makes a relative path start at the working directory; an absolute one ignores it.
    return remove_tree_at(AT_FDCWD, path.c_str(), 0);
}

// Entries of the temporary directory named like the self-update's download folders,
// in listing order. An unlistable directory gives none.
std::vector<fs::path> old_update_entries(const fs::path& temp_dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(temp_dir, ec);
    if (ec) return found;
    // An error in increment turns the iterator into the end one, so the loop stops and the entries
    // found so far are still returned.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (zm_paths::utf8_lossy(path.filename().native()).starts_with(kUpdatePrefix)) {
            found.push_back(path);
        }
    }
    return found;
}

void remove_old_updates(const fs::path& temp_dir) {
    for (const auto& path : old_update_entries(temp_dir)) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        // An entry that vanished after the listing is skipped without a log line.
        if (ec || !fs::exists(status)) continue;
        if (auto removed = remove_entry(path, fs::is_directory(status)); removed) {
            zm_log::info("[Migration] Removed {}", zm_paths::path_display(path));
        } else {
            // The loop goes on with the next entry. No note of the failure is kept; the next run
            // lists the directory afresh and tries again.
            zm_log::debug("[Migration] Could not remove {}: {}", zm_paths::path_display(path),
                          removed.error().text());
        }
    }
}

// One marker is enough, and the search stops at the first one found.
bool has_1x_marker(const fs::path& launcher_dir) {
    for (const std::string_view name : kMarkers) {
        if (zm_paths::stat_file(launcher_dir / name)) return true;
    }
    return false;
}

}  // namespace

std::string StateError::display() const {
    switch (kind_) {
        case StateErrorKind::Missing:
            return fmt::format("no record: {}", detail_);
        case StateErrorKind::Unreadable:
            return fmt::format("record cannot be read: {}", detail_);
        case StateErrorKind::Malformed:
            return fmt::format("record is malformed: {}", detail_);
    }
    // Reached only for a value outside the enumerators.
    return detail_;
}

std::expected<LauncherState, json::JsonError> decode_state(std::string_view bytes) {
    auto document = json::parse_bytes(zm_paths::strip_utf8_bom(bytes));
    if (!document) return std::unexpected(document.error());
    auto record = document->root().record();
    if (!record) return std::unexpected(record.error());

    LauncherState state;
    if (auto ok = record->read("schema", state.schema)
                      .read("migratedFrom1xAt", state.migrated_from_1x_at)
                      .status();
        !ok) {
        return std::unexpected(ok.error());
    }
    // Unlike the stamp, the clean-up state may not be null.
    state.chromium_cleanup.reset();
    // An absent member leaves the field empty. That is why it was reset above: the struct's
    // default would pass for a stored "pending", and the caller could not tell that the member was
    // missing.
    if (auto member = record->member("chromiumCleanup")) {
        auto text = member->as_string();
        if (!text) return std::unexpected(text.error());
        state.chromium_cleanup = std::move(*text);
    }
    return state;
}

std::string encode_state(const LauncherState& state) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["schema"] = state.schema;
    // Without a stamp the member is left out, not written as null.
    if (state.migrated_from_1x_at) object["migratedFrom1xAt"] = *state.migrated_from_1x_at;
    object["chromiumCleanup"] = std::string(state.cleanup());
    return json::write_pretty(object);
}

std::expected<LauncherState, StateError> read_state(const fs::path& path) {
    auto bytes = zm_paths::read_bytes(path);
    if (!bytes) {
        // Only a file that was not found counts as missing; other read errors, such as denied
        // permission, are reported as unreadable.
        const bool missing = bytes.error().source().kind() == zm_paths::ErrorKind::NotFound;
        return std::unexpected(
            StateError(missing ? StateErrorKind::Missing : StateErrorKind::Unreadable,
                       bytes.error().display()));
    }
    auto state = decode_state(*bytes);
    if (!state)
        return std::unexpected(StateError(StateErrorKind::Malformed, state.error().display()));
    return std::move(*state);
}

std::expected<void, zm_paths::FsError> write_state(const fs::path& path,
                                                   const LauncherState& state) {
    return zm_paths::write_atomic(path, encode_state(state));
}

void migrate_from_1x(const zm_paths::AppDirs& dirs, zm_log::TimePoint now) {
    const std::string stamp = zm_log::format_utc_time(now);
    const fs::path record_path = dirs.launcher_dir / kStateFile;

    // A missing, unreadable or malformed record is replaced by the defaults. The copy as read is
    // kept unchanged, to be compared with the result at the end.
    const LauncherState read = read_state(record_path).value_or(LauncherState{});
    LauncherState state = read;
    // A record without the member is written back with it.
    if (!state.chromium_cleanup) state.chromium_cleanup = std::string(kCleanupPending);

    // The markers themselves stay: the 1.x engine files are not ours to remove.
    if (!state.migrated_from_1x_at && has_1x_marker(dirs.launcher_dir)) {
        zm_log::info("[Migration] First 2.0 run over 1.x data");
        // The markers stay on disk, so without the test for an existing stamp each later run would
        // overwrite the time of the first.
        state.migrated_from_1x_at = stamp;
    }

    // Done ahead of the early return below, so it happens on each run, even when the record needs
    // no change.
    remove_old_updates(dirs.temp_dir);

    // With no file, the defaults can equal the result, so equality alone would never create the
    // record; the file must exist too. A stamped, complete record is left untouched.
    if (state == read && zm_paths::stat_file(record_path)) return;
    if (auto written = write_state(record_path, state); !written) {
        // After a failed write the next run starts from the old record, so a stamp that was due is
        // then set with that run's time.
        zm_log::warn("[Migration] Failed to write {}: {}", kStateFile, written.error().display());
    }
}

void migrate_from_1x_task(const zm_paths::AppDirs& dirs) {
    // Nothing of this job may reach the caller: it runs detached on the blocking pool.
    try {
        migrate_from_1x(dirs, std::chrono::system_clock::now());
    } catch (const std::exception& e) {
        zm_log::error("[Migration] Task failed: {}", e.what());
    }
}

}  // namespace zm_core::migration
