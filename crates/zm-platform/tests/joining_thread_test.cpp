/*
 * Checks that JoiningThread requests a stop and joins both when destroyed and when assigned over.
 * The work spins until its token reports a stop, so a missing request would hang the test.
 */
#include "zm_platform/joining_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace {

using zm_platform::JoiningThread;
using zm_platform::StopToken;

TEST(JoiningThreadTest, DroppingAsksTheWorkToStopAndWaitsForIt) {
    std::latch started(1);
    std::atomic<bool> finished{false};
    {
        JoiningThread thread([&](StopToken stop) {
            started.count_down();
            while (!stop.stop_requested()) std::this_thread::yield();
            finished = true;
        });
        // Makes sure the work is running before the end of the scope asks it to stop.
        started.wait();
    }
    EXPECT_TRUE(finished);
}

TEST(JoiningThreadTest, ReassigningEndsTheOldThreadFirstAndWorkWithoutATokenRuns) {
    std::atomic<bool> first_ended{false};
    std::atomic<bool> second_ran{false};
    JoiningThread thread([&](StopToken stop) {
        while (!stop.stop_requested()) std::this_thread::yield();
        first_ended = true;
    });
    // This callable takes no StopToken, so it runs to its end without being asked to stop.
    thread = JoiningThread([&] { second_ran = true; });
    // The assignment asked the first thread to stop and waited for it.
    EXPECT_TRUE(first_ended);
    // The second flag may be read only after this join, which also leaves the thread not joinable.
    thread.join();
    EXPECT_TRUE(second_ran);
    EXPECT_FALSE(thread.joinable());
}

}  // namespace
