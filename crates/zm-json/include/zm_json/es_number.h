#pragma once

#include <string>

namespace zm_json {

// The text ECMAScript's Number::toString gives: shortest round-trip digits,
// plain decimal from 1e-6 up to below 1e21, exponential form ("1e+21", "1.5e-7")
// outside, "0" for both zeros. NaN and the infinities come out as "NaN",
// "Infinity" and "-Infinity"; JSON writers put "null" in their place.
std::string es_number_to_string(double value);

// Appends es_number_to_string(value) to `out`.
void append_es_number(std::string& out, double value);

}  // namespace zm_json
