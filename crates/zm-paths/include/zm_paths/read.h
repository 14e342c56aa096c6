#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "zm_paths/fs_error.h"

namespace zm_paths {

// The whole file as UTF-8 text (invalid sequences replaced by U+FFFD) without a
// leading byte-order mark. Any failure to open or read is an FsError with op "open".
std::expected<std::string, FsError> read_to_string(const std::filesystem::path& path);

// The whole file as raw bytes; failures as for read_to_string.
std::expected<std::string, FsError> read_bytes(const std::filesystem::path& path);

// The bytes without a leading EF BB BF.
std::string_view strip_utf8_bom(std::string_view bytes);

}  // namespace zm_paths
