/*
 * Wraps the callers' progress callbacks for the download engine. Each engine call first feeds its
 * byte count to a mutex-guarded speed meter, then asks a LastEmission whether enough time has
 * passed, and only then reports. The install relays can share one meter across files, while each
 * reconcile relay makes its own.
 */
#include "progress_relay.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zm_addons::service {

namespace {

using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// The instant of a relay's last report; its first call always reports.
struct LastEmission {
    std::mutex mutex;
    TimePoint at;

    // Takes the turn when `gap` has passed or the engine is past 99 %.
    bool take(TimePoint now, std::chrono::steady_clock::duration gap, std::uint32_t percent) {
        std::lock_guard guard(mutex);
        // The test and the update of `at` share one lock, so two engine threads cannot both claim
        // the same gap. At 99 the gap still applies; at 100 it does not.
        if (percent <= 99 && now - at < gap) return false;
        at = now;
        return true;
    }
};

std::shared_ptr<LastEmission> last_emission(TimePoint now) {
    auto last = std::make_shared<LastEmission>();
    // One second back is longer than both gaps in use, 200 ms and 500 ms, so the first call
    // passes.
    last->at = now - std::chrono::seconds(1);
    return last;
}

}  // namespace

std::shared_ptr<SharedMeter> make_meter(const SteadyClock& now) {
    auto meter = std::make_shared<SharedMeter>();
    meter->meter.min_interval = milliseconds(500);
    meter->meter.window = 5;
    meter->meter.last_at = now();
    return meter;
}

double speed_of(SharedMeter& meter) {
    // The relays update the average from engine threads, so reading it needs the same mutex.
    std::lock_guard guard(meter.mutex);
    return meter.meter.average;
}

std::uint8_t install_percent(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 100;
    const double percent =
        std::round(static_cast<double>(done) / static_cast<double>(total) * 100.0);
    // The clamp must come before the cast, since converting an out-of-range double to uint8_t is
    // undefined. A count above the total is not cut to 100: 5 of 2 gives 250.
    return static_cast<std::uint8_t>(std::clamp(percent, 0.0, 255.0));
}

zm_hash::ProgressCallback relay_file_progress(SteadyClock now, std::shared_ptr<SharedMeter> meter,
                                              InstallProgress progress, std::uint64_t done_before,
                                              std::uint64_t total) {
    // Must run before the capture list below, which moves `now` away.
    auto last = last_emission(now());
    return [now = std::move(now), meter = std::move(meter), progress = std::move(progress),
            last = std::move(last), done_before,
            total](std::uint64_t received, std::uint64_t, std::uint32_t engine_percent) {
        const TimePoint at = now();
        double speed = 0;
        {
            std::lock_guard guard(meter->mutex);
            // The meter is fed on each call, also on those the throttle drops, so the speed does
            // not depend on how often reports go out. Its lock is released before the callback
            // runs.
            meter->meter.update(done_before + received, at);
            speed = meter->meter.average;
        }
        if (!last->take(at, milliseconds(200), engine_percent)) return;
        // Progress spans the whole install: with 300 bytes done before, 100 received and a total
        // of 800, this reports 50. Without a total, the engine's own percent for the file stands
        // in.
        const std::uint8_t percent =
            total != 0 ? install_percent(done_before + received, total)
                       : static_cast<std::uint8_t>(std::min<std::uint32_t>(engine_percent, 255));
        if (progress) progress(percent, speed);
    };
}

zm_hash::ProgressCallback relay_reconcile_progress(SteadyClock now, std::string title,
                                                   ReconcileCallback progress) {
    auto meter = make_meter(now);
    auto last = last_emission(now());
    return [now = std::move(now), meter = std::move(meter), last = std::move(last),
            title = std::move(title), progress = std::move(progress)](
               std::uint64_t received, std::uint64_t expected, std::uint32_t engine_percent) {
        const TimePoint at = now();
        double speed = 0;
        {
            std::lock_guard guard(meter->mutex);
            meter->meter.update(received, at);
            speed = meter->meter.average;
        }
        std::optional<double> eta;
        // The first test keeps the unsigned subtraction from wrapping, the second avoids a
        // division by zero; otherwise the estimate stays empty.
        if (expected > received && speed > 0) {
            // Speed counts in units of 1048576 bytes per second: 10485760 bytes left at speed 2
            // give 5 seconds.
            eta = static_cast<double>(expected - received) / (speed * 1048576.0);
        }
        if (!last->take(at, milliseconds(500), engine_percent)) return;
        if (progress) {
            progress(ReconcileProgress{static_cast<double>(engine_percent), speed, eta, title});
        }
    };
}

}  // namespace zm_addons::service
