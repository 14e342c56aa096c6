#include "zm_ui/draw/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace zm_ui::draw {
namespace {

using draw::Instant;
using draw::VirtualTime;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(DrawClockTest, RunsAtTheHighestDemandAndStopsWithTheLast) {
    VirtualTime time;
    AnimClock clock(time);
    int ticks = 0;
    QObject::connect(&clock, &AnimClock::ticked, [&] { ++ticks; });

    clock.set_demand(DemandKey::Halo, 30u);
    clock.set_demand(DemandKey::Status, 60u);
    EXPECT_EQ(clock.running_rate(), 60u);
    EXPECT_EQ(clock.starts(), 2u);

    // The same rate again keeps the running timer.
    clock.set_demand(DemandKey::Play, 60u);
    clock.set_demand(DemandKey::Status, true, 60u);
    EXPECT_EQ(clock.starts(), 2u);

    time.advance(milliseconds(1001));
    EXPECT_EQ(ticks, 60);

    clock.set_demand(DemandKey::Status, std::nullopt);
    clock.set_demand(DemandKey::Play, false, 60u);
    EXPECT_EQ(clock.running_rate(), 30u);
    EXPECT_EQ(clock.starts(), 3u);
    ticks = 0;
    time.advance(milliseconds(1000));
    EXPECT_EQ(ticks, 30);

    clock.set_demand(DemandKey::Halo, std::nullopt);
    EXPECT_FALSE(clock.running_rate().has_value());
    ticks = 0;
    time.advance(milliseconds(1000));
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(time.pending(), 0u);

    // A rate of 0 counts as one frame per second.
    clock.set_demand(DemandKey::Loading, 0u);
    EXPECT_EQ(clock.demand(DemandKey::Loading), 1u);
}

TEST(DrawTickerTest, FirstTickOnePeriodInAndNoCatchUpAfterAStall) {
    VirtualTime time;
    const Instant start = time.now();
    std::vector<Instant> ticks;
    Ticker ticker(time, milliseconds(10), [&] { ticks.push_back(time.now()); });

    time.advance(milliseconds(9));
    EXPECT_TRUE(ticks.empty());
    time.advance(milliseconds(1));
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], start + milliseconds(10));

    // Five periods late: one tick, the next one period after it.
    time.jump(milliseconds(55));
    ASSERT_EQ(ticks.size(), 2u);
    const Instant late = ticks[1];
    time.advance(milliseconds(9));
    EXPECT_EQ(ticks.size(), 2u);
    time.advance(milliseconds(1));
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[2], late + milliseconds(10));
}

TEST(DrawTickerTest, SlotRestartsOnlyOnARateChangeAndStopsFromItsOwnTick) {
    VirtualTime time;
    TickerSlot slot(time);
    int ticks = 0;
    slot.set_rate(30u, [&] { ++ticks; });
    time.advance(milliseconds(20));
    slot.set_rate(30u, [&] { ticks += 100; });  // kept: the old callback still runs
    time.advance(milliseconds(20));
    EXPECT_EQ(ticks, 1);

    slot.set_rate(60u, [&] {
        ++ticks;
        slot.stop();
    });
    time.advance(milliseconds(100));
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(slot.running());
    EXPECT_EQ(period_for_rate(60), nanoseconds(16'666'667));
    EXPECT_EQ(period_for_rate(0), nanoseconds(1'000'000'000));
}

}  // namespace
}  // namespace zm_ui::draw
