#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zm_sync/error.h"

struct zip;
struct zip_file;

namespace zm_sync::zipx {

// A section of the game directory that the overrides deliver. Mods and resource
// packs hold managed ("zm_") names; config and other files keep their own.
enum class OverrideSection : std::uint8_t { Mods = 0, Resourcepacks = 1, Config = 2, Other = 3 };

bool is_managed(OverrideSection section);

// One entry of an archive, open for reading. It must not outlive its archive.
class ZipEntry {
  public:
    ZipEntry(ZipEntry&& other) noexcept;
    ZipEntry& operator=(ZipEntry&& other) noexcept;
    ~ZipEntry();

    // The decompressed bytes, handed to `sink` in pieces of at most 8 KiB; the
    // CRC-32 is checked when the data ends. Reader errors are Other with the
    // reader's text; the first error of `sink` is returned as it is.
    using Sink = std::function<std::expected<void, SyncError>(std::string_view piece)>;
    std::expected<void, SyncError> read(const Sink& sink);

    // The same, collected in memory (small entries).
    std::expected<std::string, SyncError> read_all();

  private:
    friend class ZipArchive;
    explicit ZipEntry(zip_file* file) : file_(file) {}

    zip_file* file_;
};

// A ZIP archive open for reading (ZIP and ZIP64).
class ZipArchive {
  public:
    ZipArchive(ZipArchive&& other) noexcept;
    ZipArchive& operator=(ZipArchive&& other) noexcept;
    ~ZipArchive();

    std::uint64_t entry_count() const;

    // The entry's name: its bytes when they are UTF-8, else read as code page 437.
    std::expected<std::string, SyncError> entry_name(std::uint64_t index) const;

    // The index of the entry of exactly this name.
    std::optional<std::uint64_t> find(std::string_view name) const;

    // Opens the entry for reading: Other with the reader's text when it cannot
    // be (damaged header, encryption, unsupported compression).
    std::expected<ZipEntry, SyncError> open_entry(std::uint64_t index) const;

    // The entry opened and read (ZipEntry::read).
    using Sink = ZipEntry::Sink;
    std::expected<void, SyncError> read_entry(std::uint64_t index, const Sink& sink) const;

    // The same, collected in memory (small entries).
    std::expected<std::string, SyncError> read_entry(std::uint64_t index) const;

  private:
    friend std::expected<ZipArchive, SyncError> open_archive(const std::filesystem::path& path);
    friend std::expected<std::size_t, SyncError> extract_archive_blocking(
        const std::filesystem::path& archive, const std::filesystem::path& target,
        OverrideSection section);
    explicit ZipArchive(zip* archive) : archive_(archive) {}

    zip* archive_;
};

// Opens the file (Fs "open" when it cannot be opened) and reads its central
// directory (Other with the reader's text when that fails).
std::expected<ZipArchive, SyncError> open_archive(const std::filesystem::path& path);

// Unpacks every file entry of the archive under `target`; blocking. In a managed
// section the previous delivery's "zm_" files at the top of `target` are removed
// first and every entry is written under its managed name. Each entry path is
// joined with safe_join, and no symbolic link below `target` is followed: an
// entry that would pass through one is refused as leaving the target. Entries'
// permissions, times and link types are not applied: every file entry becomes a
// regular file. Directory entries are skipped. Returns the number of files written.
std::expected<std::size_t, SyncError> extract_archive_blocking(const std::filesystem::path& archive,
                                                               const std::filesystem::path& target,
                                                               OverrideSection section);

}  // namespace zm_sync::zipx
