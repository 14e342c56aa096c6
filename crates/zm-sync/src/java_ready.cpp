/*
 * Holds the answer to whether a suitable system Java exists, either known from the start or still
 * being worked out by a spawned task; wait() joins that task and keeps the answer for later calls.
 */
#include "zm_sync/java_ready.h"

#include "zm_rt/blocking.h"

namespace zm_sync {

JavaReady JavaReady::known(bool found) {
    JavaReady ready;
    ready.answer_ = found;
    return ready;
}

JavaReady JavaReady::pending(zm_rt::JoinHandle<bool> detection) {
    JavaReady ready;
    ready.detection_ = std::move(detection);
    return ready;
}

JavaReady JavaReady::spawn_check(zm_rt::Executor ex, std::function<bool()> suitable_system_java) {
    auto check = [suitable = std::move(suitable_system_java)]() -> zm_rt::Awaitable<bool> {
        if (!suitable) co_return false;
        auto answer = co_await zm_rt::spawn_blocking(suitable);
        // A check that failed counts as no system Java.
        co_return answer&&* answer;
    };
    return pending(zm_rt::spawn(std::move(ex), std::move(check)));
}

zm_rt::Awaitable<bool> JavaReady::wait() {
    if (!answer_) {
        // Stays false when there is no task or its join fails.
        bool found = false;
        if (detection_) {
            auto joined = co_await detection_.join();
            found = joined && *joined;
        }
        answer_ = found;
    }
    co_return *answer_;
}

}  // namespace zm_sync
