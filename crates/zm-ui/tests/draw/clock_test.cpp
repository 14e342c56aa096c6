#include "zm_ui/draw/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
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
    Demand halo = clock.demand();
    Demand status = clock.demand();
    Demand play = clock.demand();

    halo.set(30u);
    status.set(60u);
    EXPECT_EQ(clock.running_rate(), 60u);
    EXPECT_EQ(clock.starts(), 2u);

    // The same rate again keeps the running timer.
    play.set(60u);
    status.set(60u);
    EXPECT_EQ(clock.starts(), 2u);
    EXPECT_EQ(clock.holds(), 3u);

    time.advance(milliseconds(1001));
    EXPECT_EQ(ticks, 60);

    status.set(std::nullopt);
    play.clear();
    EXPECT_EQ(clock.running_rate(), 30u);
    EXPECT_EQ(clock.starts(), 3u);
    ticks = 0;
    time.advance(milliseconds(1000));
    EXPECT_EQ(ticks, 30);

    halo.clear();
    EXPECT_FALSE(clock.running_rate().has_value());
    ticks = 0;
    time.advance(milliseconds(1000));
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(time.pending(), 0u);

    // A rate of 0 counts as one frame per second.
    Demand loading = clock.demand();
    loading.set(0u);
    EXPECT_EQ(loading.rate(), 1u);
    EXPECT_EQ(clock.running_rate(), 1u);
}

// A hold ends with its owner: dropped, moved over or moved away, the clock
// counts it once and stops when the last one goes; a hold that outlives its
// clock is harmless.
TEST(DrawClockTest, AHoldIsReleasedWhenItsOwnerDropsIt) {
    VirtualTime time;
    auto clock = std::make_unique<AnimClock>(time);
    std::optional<Demand> dropped = clock->demand();
    dropped->set(60u);
    Demand kept = clock->demand();
    kept.set(20u);
    EXPECT_EQ(clock->running_rate(), 60u);

    dropped.reset();
    EXPECT_EQ(clock->holds(), 1u);
    EXPECT_EQ(clock->running_rate(), 20u);

    // Moved: still one hold, now owned by the new owner.
    Demand moved = std::move(kept);
    EXPECT_FALSE(kept.rate().has_value());
    kept.set(90u);  // an emptied handle reaches no clock
    EXPECT_EQ(clock->holds(), 1u);
    EXPECT_EQ(clock->running_rate(), 20u);

    // Moved over: the hold it had goes, the incoming one stays.
    Demand other = clock->demand();
    other.set(40u);
    moved = std::move(other);
    EXPECT_EQ(clock->holds(), 1u);
    EXPECT_EQ(clock->running_rate(), 40u);

    moved = Demand();
    EXPECT_EQ(clock->holds(), 0u);
    EXPECT_FALSE(clock->running_rate().has_value());
    EXPECT_EQ(time.pending(), 0u);

    Demand orphan = clock->demand();
    orphan.set(30u);
    clock.reset();
    orphan.set(60u);
    orphan.clear();
    EXPECT_EQ(time.pending(), 0u);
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
