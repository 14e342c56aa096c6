/*
 * Decodes Base64 by shifting six bits per character into an accumulator and taking a byte off
 * whenever eight are pending.
 */
#include "skin/base64.h"

#include <cstdint>

namespace zm_core::skin {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool is_skipped(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=';
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    std::string out;
    // Four characters give three bytes and a remainder at most two more, so the string doesn't
    // have to grow.
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int pending = 0;
    for (const char c : text) {
        if (is_skipped(c)) continue;
        const int value = sextet(c);
        if (value < 0) return std::nullopt;
        // Old bits fall off the top of the 32-bit value harmlessly, as at most 12 are pending
        // here. For "TQ==", 19 and 16 make 1232; shifted right by 4 that is 77, "M", and four bits
        // are left over.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<char>((bits >> pending) & 0xFF));
        }
    }
    return out;
}

}  // namespace zm_core::skin
