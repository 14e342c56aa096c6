/*
 * Checks that the fake backend logs calls, completes the oldest pending future first, refuses to
 * complete an idle slot, and delivers an event published on another thread.
 */
#include "zm_test/fake_backend.h"

#include <gtest/gtest.h>

#include <thread>

#include "zm_rt/unique_function.h"

namespace zm_test {
namespace {

using namespace std::chrono_literals;

TEST(FakeBackendTest, RecordsCallsAndCompletesFuturesInOrder) {
    FakeBackend backend;
    std::vector<std::string> seen;
    // Runs the callback at once on the completing thread, so seen is filled when complete returns
    // and no waiting is needed.
    auto inline_poster = [](zm_rt::UniqueFunction<void()> f) { f(); };
    backend.fetch_image("https://a.test/1.png").then(inline_poster, [&](zm_core::FetchedImage i) {
        seen.push_back("first " + std::to_string(static_cast<int>(i.format)));
    });
    backend.fetch_image("https://a.test/2.png").then(inline_poster, [&](zm_core::FetchedImage i) {
        seen.push_back("second " + std::to_string(static_cast<int>(i.format)));
    });
    ASSERT_EQ(backend.pending(25), 2u);
    zm_core::FetchedImage png;
    png.format = zm_core::ImageFormat::Png;
    // Settles only the first of the two calls, so seen gets one entry; its "0" is the number of
    // ImageFormat::Png.
    backend.complete(25, png);
    EXPECT_EQ(seen, std::vector<std::string>{"first 0"});
    EXPECT_EQ(backend.calls_of(25).at(1).args.at(0), "https://a.test/2.png");
    EXPECT_EQ(backend.launcher_version(), "2.0.0");
    EXPECT_THROW(backend.complete(6, zm_core::Settings{}), std::logic_error);
}

TEST(FakeBackendTest, EventsPushedFromAnotherThreadReachSubscribers) {
    FakeBackend backend;
    auto events = backend.subscribe_events();
    // The join makes sure the event is published before recv_for, so the second is only an upper
    // limit.
    std::thread([&] { backend.push_event(zm_core::event::GameRunning{}); }).join();
    auto e = events.recv_for(1s);
    ASSERT_TRUE(e);
    EXPECT_TRUE(std::holds_alternative<zm_core::event::GameRunning>(*e));
}

}  // namespace
}  // namespace zm_test
