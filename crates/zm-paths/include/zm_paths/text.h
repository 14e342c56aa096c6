#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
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

// Appends a byte as two lower-case hexadecimal digits.
void append_lower_hex(std::string& out, unsigned char byte);
// Bytes as lower-case hexadecimal, two digits each (digests, identifiers).
std::string lower_hex(std::span<const unsigned char> bytes);
std::string lower_hex(std::string_view bytes);

// Removes Unicode White_Space characters from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// ASCII white space (space, tab, line feed, vertical tab, form feed, carriage
// return), whatever the process locale.
constexpr bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
// Removes ASCII white space from both ends: for protocol text such as header values.
std::string_view trim_ascii_space(std::string_view text);

// An ASCII digit, whatever the process locale.
constexpr bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}

// Whether a byte continues a UTF-8 sequence (10xxxxxx).
constexpr bool is_utf8_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// ASCII letter case only, whatever the process locale: every other byte (UTF-8
// included) stays as it is. For protocol names, header names, digests and flags.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);
// Equal when equal after ascii_lower.
bool iequals(std::string_view a, std::string_view b);

// Whether two hexadecimal digests are the same: equal length, equal without
// regard to ASCII letter case.
inline bool digests_equal(std::string_view a, std::string_view b) {
    return iequals(a, b);
}

}  // namespace zm_paths
