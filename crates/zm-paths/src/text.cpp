/*
 * Repairs, decodes, trims, compares and hex-encodes text held as bytes. The functions that read
 * UTF-8 share one scanner, sequence_length: the sign of its result tells valid from invalid, and
 * its size tells how far to advance, so their loops move at least one byte each time and stay
 * inside the view. Decoding relies on the scanner having accepted the sequence first.
 */
#include "zm_paths/text.h"

#include <cstdint>

namespace zm_paths {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Length of the valid sequence starting at `i`, or the length of the maximal
// invalid subpart (at least 1) as a negative number.
int sequence_length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    int len = 0;
    // These bounds are for the second byte only. Some lead bytes narrow them, which rules out bad
    // code points before any decoding.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // A lower second byte would encode a value under U+0800, which belongs in two bytes.
        if (b0 == 0xE0) lo = 0xA0;
        // A higher second byte would give a surrogate, U+D800 to U+DFFF.
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        // A lower second byte would encode a value under U+10000, which belongs in three bytes.
        if (b0 == 0xF0) lo = 0x90;
        // A higher second byte would go past U+10FFFF, the last code point.
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    if (i + 1 >= s.size()) return -1;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return -1;
    for (int k = 2; k < len; ++k) {
        if (i + static_cast<std::size_t>(k) >= s.size() ||
            !is_continuation(static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]))) {
            // The first k bytes were a good prefix. For E2 82 followed by "x" this is -2, so one
            // replacement covers both bytes and "x" survives.
            return -k;
        }
    }
    return len;
}

// Needs a positive `len` from sequence_length for the same position, as nothing is checked again.
// For C2 A0 the parts are 2 << 6 and 0x20, which give U+00A0.
std::uint32_t decode_at(std::string_view s, std::size_t i, int len) {
    const auto b = [&](int k) {
        return static_cast<std::uint32_t>(
            static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]));
    };
    switch (len) {
        case 1:
            return b(0);
        case 2:
            return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                   (b(3) & 0x3F);
    }
}

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Exact for valid input; a replaced single byte grows to three, and the string then extends
    // itself.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const int len = sequence_length(bytes, i);
        if (len > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(len)));
            i += static_cast<std::size_t>(len);
        } else {
            out.append(kReplacement);
            i += static_cast<std::size_t>(-len);
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const int len = sequence_length(bytes, i);
        if (len <= 0) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// Picks the shortest form by range: 0x20AC becomes E2 82 AC. The value is not checked, so the
// caller must keep out surrogates and anything above 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Any value that is not a hex digit gives -1, including one outside the range of char.
int hex_digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The high half comes first, so 0x0F gives "0f". The byte must be unsigned, or the shift could
// yield a negative table index.
void append_lower_hex(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

std::string lower_hex(std::span<const unsigned char> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) append_lower_hex(out, byte);
    return out;
}

std::string lower_hex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) append_lower_hex(out, static_cast<unsigned char>(byte));
    return out;
}

// Returns a view into the argument, so no text is copied and the caller's storage must outlive it.
std::string_view trim_ascii_space(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    // Besides being quick, this keeps b[i] in range in the loop.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string path_display(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

// Works on whole characters, since a space such as U+3000 takes three bytes. The result is a view
// into `text`, empty if there is nothing but white space.
std::string_view trim_white_space(std::string_view text) {
    // Forward pass finds the first non-space character.
    std::size_t start = 0;
    while (start < text.size()) {
        const int len = sequence_length(text, start);
        if (len <= 0 || !is_white_space(decode_at(text, start, len))) break;
        start += static_cast<std::size_t>(len);
    }
    // Walk forward again, remembering where the last non-space character ends.
    std::size_t end = start;
    std::size_t i = start;
    while (i < text.size()) {
        const int len = sequence_length(text, i);
        const std::size_t step = static_cast<std::size_t>(len > 0 ? len : -len);
        // Invalid bytes count as text and are kept. For "a b " the end moves to 1, then to 3, and
        // the last space leaves it there.
        if (len <= 0 || !is_white_space(decode_at(text, i, len))) end = i + step;
        i += step;
    }
    return text.substr(start, end - start);
}

}  // namespace zm_paths
