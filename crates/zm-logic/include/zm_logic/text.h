#pragma once

#include <string_view>

// Text helpers of the interface's presentation logic; no Qt.
namespace zm_logic {

// ECMAScript's white space (WhiteSpace and LineTerminator), which is not
// Unicode's White_Space: U+0085 and U+200B are not in it, U+FEFF is.
bool is_js_whitespace(char32_t c);

// The text without leading and trailing ECMAScript white space, as a view into
// it. Bytes that are not UTF-8 count as text.
std::string_view js_trim(std::string_view text);
std::string_view js_trim_start(std::string_view text);

}  // namespace zm_logic
