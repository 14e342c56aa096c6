#include "zm_json/es_number.h"

#include <fmt/format.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>

#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace zm_json {

namespace {

// Shortest round-trip digits d1..dk (no leading or trailing zeros) and n, such
// that the magnitude is 0.d1..dk × 10^n.
struct Decimal {
    std::string digits;
    int n = 0;
};

// {fmt} gives the shortest digits but lays them out its own way ("1e-07",
// "1e+21", "100"); take the digits and the exponent back out of that text.
Decimal shortest_decimal(double magnitude) {
    fmt::memory_buffer buffer;
    fmt::format_to(std::back_inserter(buffer), "{}", magnitude);
    const std::string_view text(buffer.data(), buffer.size());

    Decimal d;
    int int_digits = 0;
    bool seen_point = false;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            seen_point = true;
        } else {
            d.digits.push_back(text[i]);
            if (!seen_point) ++int_digits;
        }
    }
    int exponent = 0;
    if (i < text.size()) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size(); ++i) exponent = exponent * 10 + (text[i] - '0');
        if (negative) exponent = -exponent;
    }
    d.n = int_digits + exponent;

    const auto first = d.digits.find_first_not_of('0');
    d.digits.erase(0, first);
    d.n -= static_cast<int>(first);
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    return d;
}

}  // namespace

void append_es_number(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    if (value < 0) out += '-';
    if (std::isinf(value)) {
        out += "Infinity";
        return;
    }

    const Decimal d = shortest_decimal(std::fabs(value));
    const int k = static_cast<int>(d.digits.size());
    const int n = d.n;
    if (k <= n && n <= 21) {
        out += d.digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(d.digits, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += d.digits;
    } else {
        out += d.digits[0];
        if (k > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        const int e = n - 1;
        out += e >= 0 ? "e+" : "e-";
        fmt::format_to(std::back_inserter(out), "{}", e >= 0 ? e : -e);
    }
}

std::string es_number_to_string(double value) {
    std::string out;
    append_es_number(out, value);
    return out;
}

// strtod follows the process locale (a Russian one stops at the "." of "1.5"),
// and the Mac's C++ library has no floating-point std::from_chars before
// macOS 13.3.
double number_from_literal(std::string_view literal) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    char small[64];
    std::string large;
    const char* text = small;
    if (literal.size() < sizeof small) {
        std::copy(literal.begin(), literal.end(), small);
        small[literal.size()] = '\0';
    } else {
        large.assign(literal);
        text = large.c_str();
    }
    return strtod_l(text, nullptr, c_locale);
}

}  // namespace zm_json
