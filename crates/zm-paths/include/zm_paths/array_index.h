#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zm_paths {

// The key's value when it is an ECMAScript array index (canonical decimal, at most
// 2^32 - 2); readers order such keys first, ascending, as ECMAScript objects do.
std::optional<std::uint32_t> parse_array_index(std::string_view key);

}  // namespace zm_paths
