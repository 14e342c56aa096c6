/*
 * Turns a string key into an array index only if it is the canonical decimal form of a number from
 * 0 to 4294967294.
 */
#include "zm_paths/array_index.h"

namespace zm_paths {

std::optional<std::uint32_t> parse_array_index(std::string_view key) {
    // Ten digits at most also keep the 64-bit sum below from overflowing.
    if (key.empty() || key.size() > 10) return std::nullopt;
    if (key.size() > 1 && key.front() == '0') return std::nullopt;
    std::uint64_t value = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 4294967294ULL) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace zm_paths
