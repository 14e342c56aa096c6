#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zm_core::skin {

// Standard Base64, read loosely: blanks (tab, LF, FF, CR, space) and "=" are
// skipped wherever they stand, leftover bits at the end are dropped, neither
// length nor padding is checked. Any other character outside the alphabet
// gives nothing.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace zm_core::skin
