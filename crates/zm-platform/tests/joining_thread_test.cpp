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
        started.wait();
    }
    EXPECT_TRUE(finished);
}

TEST(JoiningThreadTest, ReassigningEndsTheOldThreadFirstAndWorkWithoutATokenRuns) {
    std::atomic<int> ended{0};
    JoiningThread thread([&](StopToken stop) {
        while (!stop.stop_requested()) std::this_thread::yield();
        ended = 1;
    });
    thread = JoiningThread([&] { EXPECT_EQ(ended.load(), 1); ended = 2; });
    thread.join();
    EXPECT_EQ(ended.load(), 2);
    EXPECT_FALSE(thread.joinable());
}

}  // namespace
