/*
 * Logs how long a launch phase took and restarts the caller's clock from the same reading that
 * ended it, so consecutive phases leave no gap.
 */
#include "launch/phase_clock.h"

#include "zm_log/logger.h"

namespace zm_core::launch {

void log_phase_time(std::string_view phase, PhaseClock& clock) {
    const auto now = PhaseClock::clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - clock).count();
    zm_log::info("[Perf] launch {}: {} ms", phase, ms);
    clock = now;
}

}  // namespace zm_core::launch
