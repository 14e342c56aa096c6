#pragma once

#include <QString>
#include <cstddef>
#include <string_view>
#include <vector>

namespace zm_ui::draw {

// The one crossing between the engine's UTF-8 byte offsets and the toolkit's
// UTF-16 positions.
struct Utf16Text {
    QString text;
    // UTF-16 index of every byte offset, and of the end.
    std::vector<int> unit_at_byte;
    // Byte offsets where characters start, and the end.
    std::vector<std::size_t> boundaries;

    // The character boundary whose UTF-16 index is `unit` (or the last one
    // before it).
    std::size_t byte_at_unit(int unit) const;
};

// Decodes UTF-8 leniently (each invalid byte becomes U+FFFD). Each line
// break (CR LF counting as one) is set as a space: a shaped line is never
// broken, and the toolkit would drop a break without a trace.
Utf16Text to_utf16(std::string_view bytes);

}  // namespace zm_ui::draw
