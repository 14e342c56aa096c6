/*
 * Reads zip archives through libzip and unpacks their file entries into a target folder.
 * ZipArchive owns the archive handle and opens ZipEntry readers, which deliver decompressed bytes
 * in pieces to a sink or as one string. Extraction first clears earlier files if the section is
 * managed, then opens the archive and takes the entries in index order: derive the path, open the
 * entry, open the destination, copy. The destination is reached folder by folder through
 * descriptors, so a link below the target is noticed as it is opened. An error ends the extraction
 * and leaves the files already written in place; a refused managed name is only skipped.
 */
#include "zm_sync/zipx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "zm_log/logger.h"
#include "zm_paths/fd_io.h"
#include "zm_paths/text.h"
#include "zm_security/safe_join.h"
#include "zm_sync/managed_name.h"

namespace zm_sync::zipx {

namespace fs = std::filesystem;
using zm_paths::FsError;
using zm_paths::SysError;

namespace {

constexpr std::size_t kCopyBuffer = 8 * 1024;

SyncError fs_error(const char* op, const fs::path& path, SysError source) {
    return SyncError{FsError(op, path, std::move(source))};
}

SyncError reader_error(zip_t* archive) {
    return SyncError::other(zip_strerror(archive));
}

// Owns one file descriptor, with -1 for none. It can be moved but not copied: two owners would
// close the same number twice and could hit a descriptor opened in between.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

struct ZipFile {
    zip_file_t* file;
    ~ZipFile() {
        if (file != nullptr) zip_fclose(file);
    }
};

// Streams the entry into the descriptor; the reader checks the CRC-32 at the end.
std::expected<void, SyncError> copy_entry(zip_file_t* entry, int fd) {
    std::array<char, kCopyBuffer> buffer{};
    for (;;) {
        const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
        // A wrong CRC-32 shows up here after the last piece, when the destination already holds
        // the entry's bytes.
        if (got < 0) return std::unexpected(SyncError::other(zip_file_strerror(entry)));
        if (got == 0) return {};
        auto put = zm_paths::write_all_fd(
            fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        if (!put) return std::unexpected(SyncError::other(put.error().text()));
    }
}

bool is_directory_entry(std::string_view name) {
    return name.ends_with('/') || name.ends_with('\\');
}

// Removes the previous delivery: regular "zm_" files at the top of `target`,
// never add-on files, links, folders or anything else.
std::expected<void, SyncError> remove_previous_delivery(const fs::path& target) {
    std::error_code ec;
    (void)fs::status(target, ec);
    // A target that cannot be examined, for instance because it does not exist yet, ends the
    // cleaning without an error; open_destination creates missing folders later.
    if (ec) return {};
    fs::directory_iterator it(target, ec);
    if (ec) return std::unexpected(fs_error("scandir", target, SysError::from_errno(ec.value())));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A listing that breaks off midway only ends the cleaning: the remaining files stay and
        // the extraction goes on.
        if (ec) break;
        const std::string name = zm_paths::utf8_lossy(it->path().filename().native());
        if (!is_managed_file_name(name)) continue;
        std::error_code kind_ec;
        const auto status = it->symlink_status(kind_ec);
        if (kind_ec || !fs::is_regular_file(status)) continue;
        std::error_code remove_ec;
        fs::remove(it->path(), remove_ec);  // a file that stays is overwritten or stays stale
    }
    return {};
}

// Called after a failed open, to tell a refused link from other errors. If fstatat itself fails
// the answer is no, and the caller reports the error it saved.
bool is_link_at(int dir, const char* name) {
    struct stat st {};
    return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens `target`/`relative` for writing, creating missing folders, and walks
// every component without following a link: a link inside the target could
// otherwise lead the write anywhere.
std::expected<Fd, SyncError> open_destination(const fs::path& target, const fs::path& joined,
                                              const std::string& entry) {
    // Splits the path below the target into names for openat: target /g/mods and joined
    // /g/mods/a/b.jar give "a" and "b.jar".
    const fs::path relative = joined.lexically_relative(target);
    std::vector<std::string> parts;
    for (const auto& part : relative) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            return std::unexpected(SyncError{zm_security::ArchivePathError::escapes_target(entry)});
        }
        parts.push_back(part.native());
    }
    // An entry that resolves to the target itself leaves no file name to open.
    if (parts.empty())
        return std::unexpected(SyncError{zm_security::ArchivePathError::unsafe_file_name(entry)});

    const fs::path parent = joined.parent_path();
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return std::unexpected(fs_error("mkdir", parent, SysError::from_errno(ec.value())));
    // Links in the target's own path are followed, as O_NOFOLLOW is not given here; the rule
    // against links starts below the target.
    Fd dir(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return std::unexpected(fs_error("mkdir", parent, SysError::last()));

    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        // An existing name passes here whatever it is; the openat that follows insists on a
        // directory that is not a link.
        if (::mkdirat(dir.get(), name, 0777) != 0 && errno != EEXIST)
            return std::unexpected(fs_error("mkdir", parent, SysError::last()));
        Fd next(::openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            // Saved first, because the system call in is_link_at may change errno.
            const SysError error = SysError::last();
            if (is_link_at(dir.get(), name)) {
                return std::unexpected(
                    SyncError{zm_security::ArchivePathError::escapes_target(entry)});
            }
            return std::unexpected(fs_error("mkdir", parent, error));
        }
        // Moving the child in closes its parent, so a deep path does not pile up open descriptors.
        dir = std::move(next);
    }
    const char* leaf = parts.back().c_str();
    // O_NOFOLLOW makes the open fail on a link in the file's place, so O_TRUNC cannot empty the
    // file it points to.
    Fd out(::openat(dir.get(), leaf, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        const SysError error = SysError::last();
        if (is_link_at(dir.get(), leaf))
            return std::unexpected(SyncError{zm_security::ArchivePathError::escapes_target(entry)});
        return std::unexpected(fs_error("open", joined, error));
    }
    return out;
}

}  // namespace

// Managed sections are cleared of earlier deliveries and have their entry names mapped by
// managed_name; the others are unpacked under the names in the archive.
bool is_managed(OverrideSection section) {
    return section == OverrideSection::Mods || section == OverrideSection::Resourcepacks;
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
    if (this != &other) {
        // The archive held so far is closed before the new one is taken over. zip_discard closes
        // it without writing anything.
        if (archive_ != nullptr) zip_discard(archive_);
        archive_ = std::exchange(other.archive_, nullptr);
    }
    return *this;
}

ZipArchive::~ZipArchive() {
    if (archive_ != nullptr) zip_discard(archive_);
}

std::uint64_t ZipArchive::entry_count() const {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    // libzip answers -1 for a null handle, which is what a moved-from archive holds; it counts as
    // having no entries.
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::expected<std::string, SyncError> ZipArchive::entry_name(std::uint64_t index) const {
    const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_GUESS);
    if (name == nullptr) return std::unexpected(reader_error(archive_));
    return std::string(name);
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view name) const {
    // The copy adds the terminating null that libzip needs and a string_view does not promise.
    const std::string key(name);
    const zip_int64_t index = zip_name_locate(archive_, key.c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0) return std::nullopt;
    return static_cast<std::uint64_t>(index);
}

ZipEntry::ZipEntry(ZipEntry&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

ZipEntry& ZipEntry::operator=(ZipEntry&& other) noexcept {
    if (this != &other) {
        if (file_ != nullptr) zip_fclose(file_);
        file_ = std::exchange(other.file_, nullptr);
    }
    return *this;
}

ZipEntry::~ZipEntry() {
    if (file_ != nullptr) zip_fclose(file_);
}

// Each piece points into the local buffer and is valid only during the sink's call. An error from
// the sink stops the reading and is returned unchanged.
std::expected<void, SyncError> ZipEntry::read(const Sink& sink) {
    std::array<char, kCopyBuffer> buffer{};
    for (;;) {
        const zip_int64_t got = zip_fread(file_, buffer.data(), buffer.size());
        if (got < 0) return std::unexpected(SyncError::other(zip_file_strerror(file_)));
        if (got == 0) return {};
        auto taken = sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        if (!taken) return taken;
    }
}

// Gathers the whole entry in memory through a sink that reports no error; if the reading fails,
// the bytes so far are dropped.
std::expected<std::string, SyncError> ZipEntry::read_all() {
    std::string bytes;
    auto read_ok = read([&](std::string_view piece) -> std::expected<void, SyncError> {
        bytes += piece;
        return {};
    });
    if (!read_ok) return std::unexpected(std::move(read_ok.error()));
    return bytes;
}

// The entry reads through this archive, so the archive has to stay open for as long as the entry
// is used.
std::expected<ZipEntry, SyncError> ZipArchive::open_entry(std::uint64_t index) const {
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (file == nullptr) return std::unexpected(reader_error(archive_));
    return ZipEntry(file);
}

std::expected<void, SyncError> ZipArchive::read_entry(std::uint64_t index, const Sink& sink) const {
    auto entry = open_entry(index);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return entry->read(sink);
}

std::expected<std::string, SyncError> ZipArchive::read_entry(std::uint64_t index) const {
    auto entry = open_entry(index);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return entry->read_all();
}

std::expected<ZipArchive, SyncError> open_archive(const fs::path& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(fs_error("open", path, SysError::last()));
    int code = 0;
    // On failure the descriptor stays with the caller, and Fd closes it on return.
    zip_t* archive = zip_fdopen(file.get(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        zip_error_t error;
        // There is no archive to ask for the error, so the text is built from the bare code,
        // before zip_error_fini frees it.
        zip_error_init_with_code(&error, code);
        SyncError failure = SyncError::other(zip_error_strerror(&error));
        zip_error_fini(&error);
        return std::unexpected(std::move(failure));
    }
    file.release();  // the archive owns the descriptor now
    return ZipArchive(archive);
}

// Returns the number of files written, without folder entries and skipped names. In a managed
// section the clearing comes before the archive is opened, so a later error does not bring the
// earlier files back.
std::expected<std::size_t, SyncError> extract_archive_blocking(const fs::path& archive_path,
                                                               const fs::path& target,
                                                               OverrideSection section) {
    const bool managed = is_managed(section);
    if (managed) {
        if (auto cleaned = remove_previous_delivery(target); !cleaned) {
            return std::unexpected(std::move(cleaned.error()));
        }
    }
    auto archive = open_archive(archive_path);
    if (!archive) return std::unexpected(std::move(archive.error()));

    std::size_t written = 0;
    const std::uint64_t count = archive->entry_count();
    for (std::uint64_t index = 0; index < count; ++index) {
        auto name = archive->entry_name(index);
        if (!name) return std::unexpected(std::move(name.error()));
        // open_destination creates the folders a file needs, so folder entries are skipped and a
        // folder that is empty in the archive is not created.
        if (is_directory_entry(*name)) continue;

        std::string local = *name;
        if (managed) {
            auto mapped = managed_name(*name);
            if (!mapped) {
                // Not the sync's to deliver (an add-on's name): the rest of the
                // section still arrives, since the pre-clean has already run.
                zm_log::warn("[UpdateController] Skipped archive entry {} of {}: {}", *name,
                             zm_paths::path_display(archive_path.filename()),
                             mapped.error().display());
                continue;
            }
            local = std::move(*mapped);
        }
        // A name that cannot be joined to the target fails the whole extraction, unlike a refused
        // managed name, which is skipped.
        auto joined = zm_security::safe_join(target, local);
        if (!joined) return std::unexpected(SyncError{std::move(joined.error())});

        // The entry is opened first: an encrypted or unsupported one fails before
        // its destination is truncated.
        ZipFile entry{zip_fopen_index(archive->archive_, index, 0)};
        if (entry.file == nullptr) return std::unexpected(reader_error(archive->archive_));
        // The joined path decides where the file goes; the archive's own name is passed only for
        // the error messages.
        auto destination = open_destination(target, *joined, *name);
        if (!destination) return std::unexpected(std::move(destination.error()));
        if (auto copied = copy_entry(entry.file, destination->get()); !copied) {
            return std::unexpected(std::move(copied.error()));
        }
        // release comes first so that Fd does not close the descriptor again. The result is
        // checked because some file systems report a failed write only at close.
        if (::close(destination->release()) != 0) {
            return std::unexpected(SyncError::other(SysError::last().text()));
        }
        ++written;
    }
    return written;
}

}  // namespace zm_sync::zipx
