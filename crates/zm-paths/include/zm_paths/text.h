#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zm_paths {

// Bytes read as UTF-8, each maximal invalid subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// A path as display text (invalid UTF-8 replaced by U+FFFD).
std::string path_display(const std::filesystem::path& path);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

// The value of a hexadecimal digit (either case), or -1.
int hex_digit_value(int c);

// Removes Unicode White_Space characters from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace zm_paths
