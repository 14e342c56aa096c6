/*
 * Exercises the show-request channel from both ends: one test sends from a thread while the
 * receiver waits, the other checks a receiver without a sender and a sender without a receiver.
 */
#include "zm_platform/show_requests.h"

#include <gtest/gtest.h>

#include <thread>

namespace zm_platform {
namespace {

using namespace std::chrono_literals;

TEST(ShowRequestsTest, DeliversEveryRequestAndWakesAWaitingReceiver) {
    auto [sender, receiver] = make_show_request_channel();
    EXPECT_FALSE(receiver.try_recv());
    std::thread t([s = std::move(sender)]() mutable {
        std::this_thread::sleep_for(20ms);
        s.send();
        s.send();
    });
    EXPECT_TRUE(receiver.recv_for(5s));
    // After the join both sends have happened and the thread's sender is destroyed, so the checks
    // below cannot race with it.
    t.join();
    EXPECT_TRUE(receiver.try_recv());
    // Two sends, two receipts: recv_for took one, try_recv the other.
    EXPECT_FALSE(receiver.try_recv());
    // The sender is gone and nothing is pending.
    EXPECT_TRUE(receiver.is_closed());
    EXPECT_FALSE(receiver.recv_for(1s));
}

TEST(ShowRequestsTest, DefaultReceiverIsClosedAndSendingToAGoneReceiverFails) {
    ShowRequestReceiver unlocked;
    EXPECT_TRUE(unlocked.is_closed());
    EXPECT_FALSE(unlocked.recv_for(0ms));

    auto [sender, receiver] = make_show_request_channel();
    { ShowRequestReceiver gone = std::move(receiver); }
    EXPECT_FALSE(sender.send());
}

}  // namespace
}  // namespace zm_platform
