#pragma once

#include <expected>
#include <string>

namespace zm_auth::detail {

// `count` bytes from the system's cryptographic random source, or its error text.
std::expected<std::string, std::string> random_bytes(std::size_t count);

}  // namespace zm_auth::detail
