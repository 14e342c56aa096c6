/*
 * Trims JS white space from both ends of UTF-8 text without copying: the result is a view into the
 * caller's bytes. Each end is decoded one character at a time and tested against the white-space
 * set. Trimming stops at the first character that is not in the set or cannot be decoded.
 */
#include "zm_logic/text.h"

#include <cstdint>

namespace zm_logic {

namespace {

// Failure shows in length, not in c: U+0000 decodes to c 0 with length 1.
struct Decoded {
    char32_t c = 0;
    std::size_t length = 0;  // 0: not a well-formed sequence
};

// The UTF-8 sequence at the start of `text`.
Decoded decode_front(std::string_view text) {
    if (text.empty()) return {};
    const auto lead = static_cast<std::uint8_t>(text[0]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) return {lead, 1};
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07u;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[i]);
        if ((next & 0xC0) != 0x80) return {};
        // Each further byte adds six bits: C2 A0 starts as 0x02, then 0x80 | 0x20 gives 0xA0.
        c = (c << 6) | (next & 0x3Fu);
    }
    return {c, length};
}

// The UTF-8 sequence at the end of `text`.
Decoded decode_back(std::string_view text) {
    // A sequence is at most four bytes: find its lead byte.
    for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
        const auto byte = static_cast<std::uint8_t>(text[text.size() - length]);
        if ((byte & 0xC0) == 0x80) continue;
        const Decoded d = decode_front(text.substr(text.size() - length));
        // The sequence must reach exactly to the end of the text. For "a" and then a stray 0x80,
        // the lead is found at length 2 but decodes to length 1, so the result is a failure.
        return d.length == length ? d : Decoded{};
    }
    return {};
}

}  // namespace

// U+00A0 counts as white space here, while normalize_line treats it as text.
bool is_js_whitespace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view js_trim_start(std::string_view text) {
    while (true) {
        const Decoded d = decode_front(text);
        // Empty text decodes to length 0, so text made up of white space alone ends here as an
        // empty view.
        if (d.length == 0 || !is_js_whitespace(d.c)) return text;
        text.remove_prefix(d.length);
    }
}

std::string_view js_trim(std::string_view text) {
    text = js_trim_start(text);
    while (true) {
        const Decoded d = decode_back(text);
        if (d.length == 0 || !is_js_whitespace(d.c)) return text;
        text.remove_suffix(d.length);
    }
}

}  // namespace zm_logic
