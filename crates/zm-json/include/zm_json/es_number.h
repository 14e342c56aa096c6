#pragma once

#include <string>
#include <string_view>

namespace zm_json {

// The text ECMAScript's Number::toString gives: shortest round-trip digits,
// plain decimal from 1e-6 up to below 1e21, exponential form ("1e+21", "1.5e-7")
// outside, "0" for both zeros. NaN and the infinities come out as "NaN",
// "Infinity" and "-Infinity"; JSON writers put "null" in their place.
std::string es_number_to_string(double value);

// Appends es_number_to_string(value) to `out`.
void append_es_number(std::string& out, double value);

// The double nearest to a JSON number literal, read in the C locale whatever
// locale the process has set; ±HUGE_VAL beyond the range of a double. The
// literal must already be known to be a number.
double number_from_literal(std::string_view literal);

}  // namespace zm_json
