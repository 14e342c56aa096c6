#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zm_auth::detail {

// Standard Base64 with "=" padding.
std::string base64_encode(std::string_view bytes);

// Strict standard Base64: length a multiple of 4, canonical padding, zero
// unused bits; nothing else is accepted.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace zm_auth::detail
