/*
 * Checks the reconnect countdown as a calculation on given values, then runs the probe, the
 * offline flag and the polling task against a scripted server. The fixture tests set the server's
 * answers first, run the work on the core's executor, and then judge it by captured log lines, the
 * number of requests and the ReconnectState left behind. Polling also reports through core events,
 * which are compared by their index in the variant, so a change in the order of its alternatives
 * breaks that check.
 */
#include "reconnect.h"

#include <gtest/gtest.h>

#include "core_with_server.h"
#include "zm_rt/block_on.h"
#include "zm_rt/task.h"

namespace zm_core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::kVersionPath;

TEST(ReconnectStatusTest, CountsDownFromTheCycleStart) {
    const auto now = Clock::now();
    struct Case {
        const char* name;
        bool active;
        std::optional<Clock::duration> elapsed;
        std::uint32_t seconds_left;
        std::optional<std::chrono::nanoseconds> next_attempt_in;
    };
    // The interval is 30 s. At 12.5 s, 17.5 s remain: next_attempt_in keeps the exact 17500 ms,
    // seconds_left rounds up to 18. Past the interval both stop at zero instead of going negative,
    // and an inactive state gives no next attempt even with a cycle start set.
    const Case cases[] = {
        {"inactive", false, 5s, 0, std::nullopt},
        {"no cycle yet", true, std::nullopt, 30, 30s},
        {"12.5 s in", true, 12500ms, 18, 17500ms},
        {"slow probe, 31 s", true, 31s, 0, 0ns},
    };
    for (const Case& c : cases) {
        ReconnectState state;
        state.active = c.active;
        if (c.elapsed) state.cycle_started = now - *c.elapsed;
        // The time is passed in, so the durations can be compared exactly.
        const ReconnectStatus status = reconnect_status_at(state, now);
        EXPECT_EQ(status.active, c.active) << c.name;
        EXPECT_EQ(status.seconds_left, c.seconds_left) << c.name;
        EXPECT_EQ(status.interval_secs, 30u) << c.name;
        EXPECT_EQ(status.next_attempt_in, c.next_attempt_in) << c.name;
    }
}

class ReconnectTest : public testing::CoreWithServer {
  protected:
    bool probe(bool use_cached) {
        std::shared_ptr<const CoreState> state = core_->state();
        auto reconnect = core_->reconnect();
        // Two results are nested here: the outer one says whether the task gave a value, the inner
        // one whether the server answered. Without a value the test fails and the probe counts as
        // false, so nothing empty is dereferenced.
        auto reached = zm_rt::block_on(core_->executor(), [state, reconnect, use_cached] {
            return probe_server(state, reconnect, use_cached);
        });
        EXPECT_TRUE(reached);
        return reached && *reached;
    }

    zm_test::LogCapture& log() { return zm_test::LogCapture::instance(); }
};

TEST_F(ReconnectTest, OfflineModeLogsOnlyRealChanges) {
    auto& state = *core_->reconnect();
    state.set_offline_mode(true);
    state.set_offline_mode(true);
    state.set_offline_mode(false);
    // The line logged last is awaited first; a second "true" line would by then be there to be
    // counted.
    EXPECT_EQ(log().wait_for("[IPC] Offline mode set to: false").size(), 1u);
    EXPECT_EQ(log().wait_for("[IPC] Offline mode set to: true", 1).size(), 1u);
}

TEST_F(ReconnectTest, CachedProbeReusesARecentContactButNotAFailure) {
    server_.add_json(testing::kApiHost, kVersionPath, R"({"version":"2.0.0"})");
    EXPECT_TRUE(probe(false));
    EXPECT_TRUE(probe(true));
    EXPECT_EQ(api_requests(kVersionPath), 1) << "a contact within 10 s answers without a request";

    // The fault covers one request only. This probe must bypass the still fresh contact to meet
    // it, and the later cached probe gets a good answer again.
    server_.set_fault(testing::kApiHost, kVersionPath, zm_test::Fault{.status = 503, .times = 1});
    EXPECT_FALSE(probe(false));
    EXPECT_EQ(log().wait_for("[IPC] Server is not available: ", 1).size(), 1u);
    EXPECT_FALSE(core_->reconnect()->last_server_contact().has_value());
    EXPECT_TRUE(probe(true));
    EXPECT_EQ(api_requests(kVersionPath), 3) << "the failure cleared the cached contact";
}

TEST_F(ReconnectTest, PollingSwitchesBackOnlineWhenTheServerAnswers) {
    stop_core();
    // Set between stop and start, so that the new core polls every 50 ms and not every 30 s.
    reconnect_interval_ = 50ms;
    start_core(testing::test_core_config(home_.path(), {server_.connect_to()}));
    server_.add_json(testing::kApiHost, kVersionPath, R"({"version":"2.0.0"})");
    server_.set_fault(testing::kApiHost, kVersionPath, zm_test::Fault{.status = 503, .times = 1});
    auto state = core_->reconnect();
    state->update_reconnect([](ReconnectState& r) { r.active = r.polling = true; });
    state->set_offline_mode(true);

    // Returns once the task has ended by itself: the first attempt meets the 503, the second
    // succeeds, hence two scheduled cycles and two requests.
    auto done = zm_rt::block_on(core_->executor(), [this] {
        return startup::reconnect_poll_task(core_->state(), core_->reconnect(), core_->events());
    });
    ASSERT_TRUE(done);

    std::vector<std::size_t> kinds;
    for (const CoreEvent& e : drain(50ms)) kinds.push_back(e.index());
    const std::vector<std::size_t> expected = {2, 2, 3};  // scheduled, scheduled, back online
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(api_requests(kVersionPath), 2);
    const ReconnectState after = state->reconnect();
    EXPECT_FALSE(after.active);
    EXPECT_FALSE(after.polling);
    EXPECT_FALSE(after.cycle_started.has_value());
    EXPECT_FALSE(state->offline.load());
    EXPECT_EQ(log().wait_for("[App] Reconnect attempt...", 2).size(), 2u);
    EXPECT_EQ(log().wait_for("[App] Server is back online! Switching to online mode", 1).size(),
              1u);
    EXPECT_EQ(log().wait_for("[App] Reconnect polling stopped — online mode restored", 1).size(),
              1u);
    EXPECT_FALSE(core_->reconnect_status().active);
}

TEST_F(ReconnectTest, ShutdownEndsPollingSilently) {
    auto state = core_->reconnect();
    state->update_reconnect([](ReconnectState& r) { r.active = r.polling = true; });
    // Spawned and not awaited, because the test has to cancel it in the middle of its wait.
    auto task = zm_rt::spawn(core_->executor(),
                             startup::reconnect_poll_task(core_->state(), state, core_->events()));
    ASSERT_TRUE(events_.recv_for(5s).has_value()) << "the first cycle is scheduled";
    const ReconnectStatus counting = core_->reconnect_status();
    EXPECT_TRUE(counting.active);
    // Rounded up, the value stays at 29 or more until two seconds of the cycle have gone by.
    EXPECT_GE(counting.seconds_left, 29u);

    core_->state()->cancel_token.cancel();
    auto joined = zm_rt::block_on(core_->executor(), [&task] { return task.join(); });
    ASSERT_TRUE(joined);
    EXPECT_TRUE(*joined) << "the task ends, it does not fail";
    EXPECT_TRUE(state->reconnect().polling) << "flags stay as they were at shut-down";
    EXPECT_TRUE(log().matching("Reconnect polling stopped").empty());
    EXPECT_EQ(api_requests(kVersionPath), 0);
}

}  // namespace
}  // namespace zm_core
