/*
 * Packs lists of named byte strings into ZIP and tar.gz images held in memory, without touching
 * the disk. Both functions fix the entry times and keep the order given, so that digests taken
 * over an image can be repeated. The ZIP is written into a libzip buffer source and read back from
 * it once the archive is closed; the tarball goes straight into a preallocated string. Library
 * failures come back as DemoError values of kind Archive.
 */
#include "archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <zip.h>

#include <cstdio>
#include <memory>

namespace zm_test::demo {

namespace {

// 2024-01-01 00:00:00 as a DOS date and time, and as Unix time for tar.
constexpr zip_uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
constexpr time_t kUnixTime = 1704067200;

DemoError archive_error(std::string detail) {
    return DemoError{DemoError::Kind::Archive, std::move(detail)};
}

// Copies the message before zip_error_fini, which frees the memory the message may lie in.
std::string zip_error_text(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

// The bytes written into an in-memory source.
std::expected<std::string, DemoError> read_source(zip_source_t* source) {
    if (zip_source_open(source) < 0) {
        return std::unexpected(archive_error(zip_error_text(zip_source_error(source))));
    }
    std::string out;
    char chunk[65536];
    zip_int64_t n = 0;
    // zip_source_read gives 0 at the end and a negative number on failure. Both end the loop, and
    // n is checked only after the source is closed, so the failing path closes it too.
    while ((n = zip_source_read(source, chunk, sizeof chunk)) > 0) {
        out.append(chunk, static_cast<std::size_t>(n));
    }
    zip_source_close(source);
    if (n < 0) return std::unexpected(archive_error("cannot read the written ZIP archive"));
    return out;
}

}  // namespace

std::expected<std::string, DemoError> zip_image(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) return std::unexpected(archive_error(zip_error_text(&error)));
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> buffer_owner(buffer, zip_source_free);
    zip_source_keep(buffer);  // outlives the archive, which would free it on close
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) return std::unexpected(archive_error(zip_error_text(&error)));

    for (const ZipEntry& entry : entries) {
        // The final 0 leaves ownership of the bytes with the caller. libzip doesn't copy them here
        // but reads them in zip_close, so entries must stay alive and unchanged until then.
        zip_source_t* data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry instead of failing: two
        // entries "a.txt" leave one, with the later bytes.
        const zip_int64_t index = data == nullptr
                                      ? -1
                                      : zip_file_add(archive, entry.name.c_str(), data,
                                                     ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // The archive takes over the source only when the add succeeds, so a failed one is freed
        // here. The error text is copied before zip_discard destroys the archive that holds it.
        if (index < 0) {
            if (data != nullptr) zip_source_free(data);
            std::string text = fmt::format("{}: {}", entry.name, zip_strerror(archive));
            zip_discard(archive);
            return std::unexpected(archive_error(std::move(text)));
        }
        const auto at = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, at, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        zip_file_set_dostime(archive, at, kDosTime, kDosDate, 0);
    }
    // Compression and writing happen here, so errors in an entry's data can show up this late. A
    // failed close leaves the archive open, hence the discard.
    if (zip_close(archive) != 0) {
        std::string text = zip_strerror(archive);
        zip_discard(archive);
        return std::unexpected(archive_error(std::move(text)));
    }
    return read_source(buffer);
}

std::expected<std::string, DemoError> tar_gz_image(const std::vector<TarEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                   archive_write_free);
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    if (!writer || !entry) return std::unexpected(archive_error("libarchive: out of memory"));
    archive* a = writer.get();
    // Large enough for the runtime archives; archive_write_open_memory cannot grow.
    std::string out(1 << 20, '\0');
    // libarchive keeps this count up to date through the pointer it is given below, so it must
    // live until the archive is closed.
    std::size_t used = 0;
    const auto fail = [a] { return std::unexpected(archive_error(archive_error_string(a))); };
    // The order matters: the gzip option can only be set once the gzip filter has been added, and
    // all settings must precede the open. One byte in the last block means no padding after the
    // compressed data.
    if (archive_write_set_format_ustar(a) != ARCHIVE_OK ||
        archive_write_add_filter_gzip(a) != ARCHIVE_OK ||
        archive_write_set_options(a, "gzip:!timestamp") != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK ||
        archive_write_open_memory(a, out.data(), out.size(), &used) != ARCHIVE_OK) {
        return fail();
    }
    for (const TarEntry& item : entries) {
        // One entry object serves all items; clearing it keeps fields of the previous item from
        // leaking into the next header.
        archive_entry_clear(entry.get());
        archive_entry_set_pathname(entry.get(), item.name.c_str());
        const bool directory = item.name.ends_with('/');
        archive_entry_set_filetype(entry.get(), directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(directory ? 0755 : item.mode));
        // The ustar header precedes the data and records its length, so the size must be known
        // before archive_write_header.
        archive_entry_set_size(entry.get(),
                               directory ? 0 : static_cast<la_int64_t>(item.bytes.size()));
        archive_entry_set_mtime(entry.get(), kUnixTime, 0);
        if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return fail();
        if (!directory && !item.bytes.empty() &&
            archive_write_data(a, item.bytes.data(), item.bytes.size()) < 0) {
            return fail();
        }
    }
    // Closing flushes the compressor and writes the end of the archive, so the count is final only
    // afterwards. Output beyond the 1 MiB buffer ends as an error, not as a cut-off image.
    if (archive_write_close(a) != ARCHIVE_OK) return fail();
    out.resize(used);
    return out;
}

}  // namespace zm_test::demo
