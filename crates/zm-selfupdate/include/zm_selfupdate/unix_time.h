#pragma once

#include <chrono>
#include <cstdint>

namespace zm_selfupdate {

// Milliseconds since 1970 (0 for a clock set before it); names the update
// directory and the probe files.
inline std::uint64_t unix_time_ms() {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

}  // namespace zm_selfupdate
