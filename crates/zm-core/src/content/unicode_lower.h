#pragma once

#include <string>
#include <string_view>

namespace zm_core::content {

// UTF-8 text lower-cased by Unicode's default case mapping (not the locale's).
std::string unicode_lower(std::string_view text);

}  // namespace zm_core::content
