/*
 * Checks the server status store and the offline store, both driven by a clock that the tests
 * advance. The status store sends queries, from a poll or on request, and notifies when the shown
 * state or player count changes. The offline store sends nothing here: reconnect events and the
 * start-up status set its mode and its countdown, which then ticks by itself.
 */
#include "store_fixture.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
namespace event = zm_core::event;

zm_core::ServerStatus server(bool online, std::uint32_t players) {
    zm_core::ServerStatus s;
    s.online = online;
    s.players_online = players;
    return s;
}

class StatusStoreTest : public StoreTest {
  protected:
    state::status::StatusStore& status() { return *stores().status; }
    // Counts from the start of the test, so the expected numbers below add up from step to step.
    std::size_t queries() { return backend_->calls_of(kServerStatus).size(); }
};

// State 1 is online and 2 is offline. The change counts are running totals. While offline the
// count is not taken over: an answer of 9 players still shows 0.
TEST_F(StatusStoreTest, AnswersNotifyOnlyWhenTheyChangeWhatIsShown) {
    auto changes = count_changes(&status());
    struct Step {
        zm_core::ServerStatus answer;
        std::uint32_t state;
        std::uint32_t players;
        int changes;
    };
    const Step steps[] = {
        {server(true, 5), 1, 5, 1},  {server(true, 5), 1, 5, 1},  // the same answer
        {server(true, 7), 1, 7, 2},                               // a new count online
        {server(false, 0), 2, 0, 3},                              // gone offline
        {server(false, 9), 2, 0, 3},  // a count alone never notifies offline
    };
    for (const auto& step : steps) {
        app().detach(status().refresh());
        // The query is marked as running as soon as refresh() starts, without a settle(). This
        // mark is what turns a second refresh() away.
        EXPECT_TRUE(status().query_running());
        complete(kServerStatus, step.answer);
        EXPECT_FALSE(status().query_running());
        EXPECT_EQ(status().state(), step.state);
        EXPECT_EQ(status().players_online(), step.players);
        EXPECT_EQ(*changes, step.changes);
    }
}

TEST_F(StatusStoreTest, OneQueryAtATimeAndOnlyWhileTheWindowIsVisible) {
    app().detach(status().refresh());
    auto second = status().refresh();
    EXPECT_TRUE(second.done()) << "a query is running";
    EXPECT_EQ(queries(), 1u);
    complete(kServerStatus, server(true, 1));

    status().set_window_visible(false);
    // The earlier query has been answered by now, so the hidden window is the one reason left for
    // refresh() to end at once.
    EXPECT_TRUE(status().refresh().done());
    EXPECT_EQ(queries(), 1u);
}

// The poll waits a full interval before its first query: none at 14 s, one at 15 s.
TEST_F(StatusStoreTest, ThePollAsksEveryFifteenSecondsWhileTheWindowIsVisible) {
    status().start_poll();
    advance(14s);
    EXPECT_EQ(queries(), 0u);
    advance(1s);
    EXPECT_EQ(queries(), 1u);
    // A tick while the query still runs adds none, and none queue up.
    advance(15s);
    EXPECT_EQ(queries(), 1u);
    complete(kServerStatus, server(true, 3));
    advance(15s);
    EXPECT_EQ(queries(), 2u);
    complete(kServerStatus, server(true, 3));

    // Hidden: ticks send nothing; back on screen: one query at once.
    windows::update_status_visible(app(), false);
    // Three intervals pass without a query, and showing the window sends one, not three.
    advance(45s);
    EXPECT_EQ(queries(), 2u);
    windows::update_status_visible(app(), true);
    settle();
    EXPECT_EQ(queries(), 3u);
    complete(kServerStatus, server(true, 3));
    windows::update_status_visible(app(), true);  // no change, no query
    settle();
    EXPECT_EQ(queries(), 3u);

    // A newer poll replaces the older one: still one query per 15 s.
    status().start_poll();
    advance(15s);
    EXPECT_EQ(queries(), 4u);
}

class OfflineStoreTest : public StoreTest {
  protected:
    state::offline::OfflineStore& offline() { return *stores().offline; }
};

TEST_F(OfflineStoreTest, CountdownStartsCappedAndTicksEachSecond) {
    struct Case {
        std::uint32_t seconds;
        std::uint32_t interval;
        std::uint32_t shown;
        std::uint32_t interval_shown;
        bool counting;
    };
    // The seconds are capped at the interval (45 of 30 becomes 30), and an interval of 0 is
    // replaced by 30 before that. With 0 seconds the countdown is shown but does not run.
    const Case cases[] = {
        {45, 30, 30, 30, true},
        {10, 0, 10, 30, true},
        {5, 60, 5, 60, true},
        {0, 30, 0, 30, false},
    };
    for (const auto& c : cases) {
        offline().start_countdown(c.seconds, c.interval);
        EXPECT_EQ(offline().seconds_left(), c.shown) << c.seconds;
        EXPECT_EQ(offline().interval_secs(), c.interval_shown) << c.seconds;
        EXPECT_EQ(offline().counting(), c.counting) << c.seconds;
        EXPECT_TRUE(offline().countdown_shown());
    }

    std::vector<std::uint32_t> shown;
    QObject::connect(&offline(), &Store::changed,
                     [&] { shown.push_back(offline().seconds_left()); });
    offline().start_countdown(3, 30);
    settle();
    // Five seconds pass for a countdown of 3; the two extra ones would reveal a tick after 0.
    for (int i = 0; i < 5; ++i) advance(1s);
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{3, 2, 1, 0})) << "ends after showing 0";
    EXPECT_FALSE(offline().counting());

    // 0 seconds stops a running countdown.
    offline().start_countdown(10, 30);
    offline().start_countdown(0, 30);
    // Delivers the notifications of the two starts first, so that the counter below sees ticks
    // alone.
    settle();
    const auto ticks = count_changes(&offline());
    advance(3s);
    EXPECT_EQ(*ticks, 0);
    EXPECT_FALSE(offline().counting());
}

TEST_F(OfflineStoreTest, ReconnectEventsAndTheStartUpState) {
    zm_core::ReconnectStatus idle;
    idle.active = false;
    auto changes = count_changes(&offline());
    offline().apply_reconnect_status(idle);
    settle();
    EXPECT_EQ(*changes, 0);
    EXPECT_FALSE(offline().offline());

    zm_core::ReconnectStatus polling;
    polling.active = true;
    polling.seconds_left = 12;
    polling.interval_secs = 30;
    offline().apply_reconnect_status(polling);
    settle();
    EXPECT_TRUE(offline().offline());
    EXPECT_EQ(offline().seconds_left(), 12u);
    // Mode, seconds and interval change together and cause one notification.
    EXPECT_EQ(*changes, 1);
    advance(1s);
    EXPECT_EQ(offline().seconds_left(), 11u);

    // The new schedule replaces the running countdown, which stood at 11. The called event() is
    // the fixture's function; before "::" the same name can mean only the namespace, so the two do
    // not clash.
    event(event::ReconnectScheduled{20, 60});
    EXPECT_EQ(offline().seconds_left(), 20u);
    EXPECT_EQ(offline().interval_secs(), 60u);
    EXPECT_TRUE(offline().offline()) << "a scheduled attempt leaves the mode as it is";
    advance(2s);
    EXPECT_EQ(offline().seconds_left(), 18u);

    event(event::BackOnline{});
    EXPECT_FALSE(offline().offline());
    advance(5s);
    EXPECT_EQ(offline().seconds_left(), 18u) << "the countdown stopped and keeps its value";
}

// Shows a fixed 17 of 30 seconds for a still picture; the last argument opens the tip.
TEST_F(OfflineStoreTest, AFrozenCountdownDoesNotRun) {
    offline().show_frozen_countdown(17, 30, true);
    advance(3s);
    EXPECT_EQ(offline().seconds_left(), 17u);
    EXPECT_TRUE(offline().tip_open());
}

}  // namespace
}  // namespace zm_ui::testing
