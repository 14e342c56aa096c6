#pragma once

#include <chrono>
#include <string_view>

namespace zm_core::launch {

using PhaseClock = std::chrono::steady_clock::time_point;

// Logs "[Perf] launch {phase}: {ms} ms" when INFO is on, then restarts the
// clock either way, so no phase line holds an earlier phase's time.
void log_phase_time(std::string_view phase, PhaseClock& clock);

}  // namespace zm_core::launch
