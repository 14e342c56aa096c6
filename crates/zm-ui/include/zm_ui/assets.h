#pragma once

#include <QByteArray>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace zm_ui::assets {

// One file compiled into the program. `data` points into the program's read-only
// image and stays valid for the whole run.
struct EmbeddedFile {
    std::string_view path;                  // '/'-separated, relative to the assets folder
    std::optional<std::uint64_t> modified;  // seconds since the Unix epoch
    std::optional<std::uint64_t> created;
    std::array<std::uint8_t, 32> sha256;  // of `data`, computed at build time
    std::span<const std::byte> data;
};

// The entry whose path equals `path` once every '\' in it is read as '/';
// exact and case-sensitive.
std::optional<EmbeddedFile> get(std::string_view path);

// How code that reads assets finds them: `get` in the program, a stand-in in tests.
using FileLookup = std::function<std::optional<EmbeddedFile>(std::string_view)>;

// Every embedded path, in table (ascending byte) order.
std::span<const std::string_view> paths();

// The embedded table as the interface's asset source: images and icons named by
// path load from here. Stateless; copy it freely.
class EmbeddedAssets {
  public:
    // The file's bytes without a copy (the array borrows the program image);
    // none when no such file is embedded.
    std::optional<QByteArray> load(std::string_view path) const;

    // Every path that begins with `prefix` byte for byte (no '\' handling, no
    // notion of folders), in table order; an empty prefix lists them all.
    QStringList list(std::string_view prefix) const;
};

}  // namespace zm_ui::assets
