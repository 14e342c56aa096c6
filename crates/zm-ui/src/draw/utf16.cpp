/*
 * Builds a QString from UTF-8 in one pass, together with two tables that translate positions both
 * ways. Decoding fills the tables, and byte_at_unit later searches boundaries through
 * unit_at_byte, which works because units never decrease as byte offsets grow.
 */
#include "draw/utf16.h"

#include <algorithm>

namespace zm_ui::draw {

namespace {

bool is_line_break(char32_t cp) {
    return cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029;
}

// Decodes UTF-8 leniently (each invalid byte becomes U+FFFD), recording the
// UTF-16 index of every byte offset. A line is never broken, and Qt would
// drop a line break without a trace: each one (CR LF counting as one) is set
// as a space, so that the words on either side stay apart.
void decode_into(std::string_view bytes, Utf16Text& into) {
    QString& out = into.text;
    auto& unit_at_byte = into.unit_at_byte;
    auto& boundaries = into.boundaries;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    // The extra entry lets an offset equal to bytes.size() be looked up too.
    unit_at_byte.assign(bytes.size() + 1, 0);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        const auto cont = [&](std::size_t k) {
            return i + k < bytes.size() &&
                   (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        };
        // Tested before plain ASCII so the pair yields one unit: "a\r\nb" gives unit_at_byte 0, 1,
        // 1, 2, 3 and boundaries 0, 1, 3, 4.
        if (b0 == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            cp = '\n';
            len = 2;
        } else if (b0 < 0x80) {
            cp = b0;
        } else if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
            // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they keep the U+FFFD
            // default.
            cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu);
            len = 2;
        } else if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
            cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(bytes[i + 2]) & 0x3Fu);
            len = 3;
            // Overlong forms and surrogates are refused. The length drops back to 1, so the
            // remaining bytes are decoded on their own: ED A0 80 becomes three U+FFFD.
            if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)) {
                cp = 0xFFFD;
                len = 1;
            }
        } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
            cp = ((b0 & 0x07u) << 18) | ((static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(bytes[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(bytes[i + 3]) & 0x3Fu);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) {
                cp = 0xFFFD;
                len = 1;
            }
        }
        if (is_line_break(cp)) cp = ' ';
        boundaries.push_back(i);
        const int unit = static_cast<int>(out.size());
        // Each byte of a character maps to its first unit, so an offset inside a character lands
        // on its start.
        for (std::size_t k = 0; k < len; ++k) unit_at_byte[i + k] = unit;
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(static_cast<char16_t>(cp)));
        }
        i += len;
    }
    boundaries.push_back(bytes.size());
    unit_at_byte[bytes.size()] = static_cast<int>(out.size());
}

}  // namespace

std::size_t Utf16Text::byte_at_unit(int unit) const {
    // Finds the first boundary beyond `unit` and steps back one. With a four-byte character at the
    // start, unit 1 (its low surrogate) gives byte 0 and unit 2 gives byte 4. A negative unit
    // gives 0, and one past the end gives the last boundary.
    const auto it = std::upper_bound(boundaries.begin(), boundaries.end(), unit,
                                     [this](int u, std::size_t b) { return u < unit_at_byte[b]; });
    return it == boundaries.begin() ? 0 : *std::prev(it);
}

Utf16Text to_utf16(std::string_view bytes) {
    Utf16Text out;
    decode_into(bytes, out);
    return out;
}

}  // namespace zm_ui::draw
