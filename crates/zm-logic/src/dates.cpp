/*
 * Turns a date of fixed shape into Russian words, checking length, dashes and digits before any
 * number is read and returning the caller's text as given at the first mismatch.
 */
#include "zm_logic/dates.h"

#include <string>

#include "zm_logic/text.h"

namespace zm_logic::dates {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int two_digits(std::string_view t, std::size_t at) {
    return (t[at] - '0') * 10 + (t[at + 1] - '0');
}

}  // namespace

std::string format_date_ru(std::string_view text) {
    const std::string_view t = js_trim(text);
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::string(text);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i != 4 && i != 7 && !is_digit(t[i])) return std::string(text);
    }
    const int month = two_digits(t, 5);
    if (month < 1 || month > 12) return std::string(text);
    // Going through int drops a leading zero, so "05" prints as 5.
    const int day = two_digits(t, 8);
    std::string out = std::to_string(day);
    out += ' ';
    out += kGenitiveMonths[static_cast<std::size_t>(month - 1)];
    out += ' ';
    out += t.substr(0, 4);
    return out;
}

}  // namespace zm_logic::dates
