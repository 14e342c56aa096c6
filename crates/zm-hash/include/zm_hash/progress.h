#pragma once

#include <cstdint>
#include <functional>

namespace zm_hash {

// Progress of a download or a digest: bytes done, bytes in total, percent done.
// Called from whichever thread does the work; an empty function reports nothing.
using ProgressCallback =
    std::function<void(std::uint64_t done, std::uint64_t total, std::uint32_t percent)>;

// done × 100 / total rounded half away from zero, saturating; total must not be 0.
std::uint32_t percent_of(std::uint64_t done, std::uint64_t total);

}  // namespace zm_hash
