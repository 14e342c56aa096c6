#pragma once

#include <cstdint>
#include <string_view>

namespace zm_platform::hw {

// Total physical memory in bytes; 0 when it cannot be read.
std::uint64_t total_memory();

// Whether the text (white space trimmed) is the all-zero or the all-F platform UUID
// that machines without a real one report.
bool is_placeholder_uuid(std::string_view text);

}  // namespace zm_platform::hw
