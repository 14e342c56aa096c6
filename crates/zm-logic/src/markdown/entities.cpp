/*
 * Decodes one character reference and tells the caller how many bytes it took, so that the caller
 * can step past it. Numeric references are computed, and six names come from a table. Anything
 * else gives a plain "&" and takes one byte, which leaves the following characters to be read as
 * ordinary text.
 */
#include <array>
#include <cstdint>
#include <utility>

#include "zm_logic/markdown.h"
#include "zm_paths/text.h"

namespace zm_logic::markdown {

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool is_hex_digit(char c) {
    return zm_paths::hex_digit_value(static_cast<unsigned char>(c)) >= 0;
}

// A numeric reference "&#…" at amp: every digit is taken, however many.
DecodedEntity decode_numeric(std::string_view text, std::size_t amp) {
    std::size_t pos = amp + 2;
    const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
    if (hex) ++pos;
    const std::size_t digits_start = pos;
    std::uint64_t value = 0;
    bool overflow = false;
    while (pos < text.size() &&
           (hex ? is_hex_digit(text[pos]) : zm_paths::is_ascii_digit(text[pos]))) {
        const auto digit = static_cast<std::uint64_t>(
            hex ? zm_paths::hex_digit_value(static_cast<unsigned char>(text[pos]))
                : text[pos] - '0');
        // Once past 32 bits the value stays put, so 64 bits cannot wrap; the remaining digits are
        // still consumed.
        if (!overflow) {
            value = value * (hex ? 16 : 10) + digit;
            overflow = value > 0xFFFF'FFFFu;
        }
        ++pos;
    }
    // "&#;" and "&#xg" have no digits: only the "&" is taken.
    if (pos == digits_start) return {"&", 1};
    if (pos < text.size() && text[pos] == ';') ++pos;
    const bool valid =
        !overflow && value != 0 && !(value >= 0xD800 && value <= 0xDFFF) && value <= 0x10FFFF;
    // "&#65;" gives "A" with 5 bytes consumed, the optional ";" included.
    DecodedEntity result{{}, pos - amp};
    zm_paths::append_utf8(result.text, valid ? static_cast<std::uint32_t>(value) : kReplacement);
    return result;
}

}  // namespace

DecodedEntity decode_entities(std::string_view text, std::size_t amp) {
    if (amp >= text.size() || text[amp] != '&') return {"&", 1};
    if (amp + 1 < text.size() && text[amp + 1] == '#') return decode_numeric(text, amp);
    // The names include their ";" and match by case, so "&amp" without one stays literal.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNamed = {{
        {"amp;", "&"},
        {"lt;", "<"},
        {"gt;", ">"},
        {"quot;", "\""},
        {"apos;", "'"},
        {"nbsp;", "\u00A0"},
    }};
    const std::string_view rest = text.substr(amp + 1);
    for (const auto& [name, value] : kNamed) {
        if (rest.starts_with(name)) return {std::string(value), 1 + name.size()};
    }
    return {"&", 1};
}

}  // namespace zm_logic::markdown
