/*
 * Checks how the busy look of an add-on button is worked out and painted. LoadingClock is fed the
 * action state, the current instant and a reduced-motion flag, and returns the fill, shimmer and
 * icon values for that moment. It keeps state between updates, so the tests call it with rising
 * times as a running dialog would. The last test paints a look directly, without a clock.
 */
#include "modals/addons_action.h"

#include <gtest/gtest.h>

#include <chrono>

#include "../draw/draw_support.h"

namespace zm_ui::modals::addons::action {
namespace {

using namespace std::chrono_literals;
using state::addons::AddonActionState;
using Kind = AddonActionState::Kind;

// The second field tells an install from a removal, the third says that a percentage is known, and
// the fourth holds it.
constexpr AddonActionState kPulsing{Kind::Busy, true, false, 0};
constexpr AddonActionState kRemoving{Kind::Busy, false, false, 0};
AddonActionState at(std::uint8_t percent) {
    return {Kind::Busy, true, true, percent};
}

TEST(AddonsLoadingClock, TheFillStartsWhereThePulseStoodAndGlidesToEachReport) {
    const draw::Instant t0{};
    LoadingClock clock(t0);
    clock.update(kPulsing, t0, false);  // the busy period begins
    // The pulse rises over 70 % of its 1.2 s cycle.
    const auto pulse = clock.update(kPulsing, t0 + 500ms, false);
    EXPECT_GT(pulse.fill.level, 0.3f);
    EXPECT_LT(pulse.fill.level, 1.0f);
    EXPECT_FLOAT_EQ(pulse.fill.alpha, 1.0f);
    EXPECT_FALSE(pulse.shimmer.has_value());

    // The first report comes at the same instant as the pulse reading, so the two levels can be
    // compared exactly. The glide then runs from 500 to 750 ms and ends at 0.4.
    const auto first = clock.update(at(40), t0 + 500ms, false);
    EXPECT_FLOAT_EQ(first.fill.level, pulse.fill.level) << "no jump from the pulse";
    EXPECT_FLOAT_EQ(first.fill.alpha, 1.0f);
    ASSERT_TRUE(first.shimmer.has_value());
    EXPECT_TRUE(clock.fill_moving(t0 + 600ms));
    EXPECT_NEAR(clock.update(at(40), t0 + 750ms, false).fill.level, 0.4f, 1e-4);

    // Each report retargets a 250 ms glide.
    EXPECT_FLOAT_EQ(clock.update(at(80), t0 + 875ms, false).fill.level, 0.4f);
    // Halfway through the second glide, which runs from 875 to 1125 ms.
    const auto mid = clock.update(at(80), t0 + 1000ms, false).fill.level;
    EXPECT_GT(mid, 0.4f);
    EXPECT_LT(mid, 0.8f);
    EXPECT_NEAR(clock.update(at(80), t0 + 1125ms, false).fill.level, 0.8f, 1e-4);
    // The start of progress stays at the first report; a later percentage does not move it.
    EXPECT_EQ(clock.progress_since(), t0 + 500ms);

    // Done: everything back to rest, a new action starts afresh.
    const auto idle = clock.update({Kind::Remove, false, false, 0}, t0 + 2s, false);
    EXPECT_FLOAT_EQ(idle.fill.level, 0.0f);
    EXPECT_FALSE(idle.shimmer.has_value());
    EXPECT_FALSE(clock.busy_since().has_value());
    EXPECT_FALSE(clock.progress_since().has_value());
}

TEST(AddonsLoadingClock, AReportOfZeroKeepsThePulse) {
    LoadingClock clock(draw::Instant{});
    clock.update(kPulsing, draw::Instant{}, false);
    // Without a known percentage the clock stays in its pulse, and progress has no start time.
    const auto look = clock.update(kPulsing, draw::Instant{} + 300ms, false);
    EXPECT_FALSE(look.shimmer.has_value());
    EXPECT_FALSE(clock.progress_since().has_value());
    EXPECT_LT(look.icon_alpha, 1.0f) << "the icon breathes while busy";
    EXPECT_LT(look.icon_scale, 1.0f);
}

TEST(AddonsLoadingClock, ReducedMotionShowsNoRemovalFillASteadyIconAndNoShimmer) {
    const draw::Instant t0{};
    LoadingClock removal(t0);
    removal.update(kRemoving, t0, true);
    // The same moment with motion would show a pulse; here the fill is absent and the icon keeps
    // full size and opacity.
    const auto r = removal.update(kRemoving, t0 + 400ms, true);
    EXPECT_FLOAT_EQ(r.fill.level, 0.0f);
    EXPECT_FLOAT_EQ(r.fill.alpha, 0.0f);
    EXPECT_FLOAT_EQ(r.icon_alpha, 1.0f);
    EXPECT_FLOAT_EQ(r.icon_scale, 1.0f);

    LoadingClock install(t0);
    const auto i = install.update(at(40), t0 + 400ms, true);
    EXPECT_FLOAT_EQ(i.fill.level, 0.4f) << "the reported percent at once";
    EXPECT_FALSE(i.shimmer.has_value());
    EXPECT_FLOAT_EQ(i.icon_scale, 1.0f);
}

TEST(AddonsLoadingClock, AFillPaintsTheBottomOfTheButtonOnly) {
    BusyLook look;
    // Level 0.5 of a 48 px button fills from y = 24 down, so y = 10 stays dark and y = 30 is lit.
    look.fill = {0.5f, 1.0f};
    const QImage image = draw::testing::paint_image(
        QSize(60, 48), 1, [&](draw::PaintCx& cx) { paint_busy(cx, QRectF(0, 0, 60, 48), look); });
    EXPECT_LT(draw::testing::pixel_at(image, {30, 10}).lightness(), 3);
    EXPECT_GT(draw::testing::pixel_at(image, {30, 30}).lightness(), 5);
    // With zero opacity the level no longer matters, and the pixel that was lit is dark.
    look.fill.alpha = 0;
    const QImage none = draw::testing::paint_image(
        QSize(60, 48), 1, [&](draw::PaintCx& cx) { paint_busy(cx, QRectF(0, 0, 60, 48), look); });
    EXPECT_LT(draw::testing::pixel_at(none, {30, 30}).lightness(), 3);
}

}  // namespace
}  // namespace zm_ui::modals::addons::action
