/*
 * Checks the timing maths behind animations: Bézier easing, tweens that can be retargeted while
 * running, and looping keyframe tracks. The tween tests build an Anim with fresh(), steer it with
 * animate_to, replay_to or set_on, and read it back at instants they pass in, so nothing waits on
 * a real clock. An Anim carries state from call to call, so the order of calls inside a test
 * matters. Keyframe tracks are sampled at a position from 0 to 1, the range keyframe_phase
 * returns.
 */
#include "draw/anim.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace zm_ui::draw {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// An hour above the clock's zero, so instants a few milliseconds earlier stay positive.
const Instant kT0 = Instant{} + std::chrono::hours(1);

TEST(DrawBezierTest, EndsClampingLinearityAndKnownValues) {
    struct Case {
        Ease ease;
        float x;
        float want;
    };
    const Case cases[] = {
        {kEaseStandard, 0.0f, 0.0f},
        {kEaseStandard, 1.0f, 1.0f},
        {kEaseStandard, -0.5f, 0.0f},
        {kEaseStandard, 1.5f, 1.0f},
        {kEaseLinear, 0.3f, 0.3f},
        {kEaseLinear, 0.77f, 0.77f},
        // CSS "ease" at the midpoint, and the symmetric ease-in-out.
        {kEase, 0.5f, 0.8024034f},
        {kEaseInOut, 0.5f, 0.5f},
        // A curve that starts almost flat.
        {Ease{1.0f, 0.0f, 1.0f, 1.0f}, 0.01f, 0.0f},
    };
    // The tolerance also covers the nearly flat curve, whose exact value at 0.01 is about 0.00003
    // rather than 0.
    for (const auto& c : cases) {
        EXPECT_NEAR(cubic_bezier(c.ease, c.x), c.want, 2e-4) << c.x;
    }
    // The ends must be exact, not just near, so that a finished tween lands on its target.
    EXPECT_EQ(cubic_bezier(kEaseStandard, 0.0f), 0.0f);
    EXPECT_EQ(cubic_bezier(kEaseStandard, 1.0f), 1.0f);
}

TEST(DrawAnimTest, ReversalRunsBackForTheFractionOfThePathCovered) {
    // A linear curve makes eased progress equal to time progress.
    Anim a = Anim::fresh(kT0, 250.0f, kEaseLinear);
    a.animate_to(kT0, 1.0f, false);
    EXPECT_FLOAT_EQ(a.duration_ms, 250.0f);

    const Instant half = kT0 + milliseconds(125);
    EXPECT_NEAR(a.value(half), 0.5f, 1e-5);
    a.animate_to(half, 0.0f, false);
    // Half the path was covered, so the way back gets half the time: 250 × 0.5.
    EXPECT_FLOAT_EQ(a.duration_ms, 125.0f);
    EXPECT_NEAR(a.value(half), 0.5f, 1e-5) << "no jump at the reversal";
    EXPECT_TRUE(a.is_running(half + milliseconds(124)));
    // The end instant itself no longer counts as running.
    EXPECT_FALSE(a.is_running(half + milliseconds(125)));
    EXPECT_FLOAT_EQ(a.value(half + milliseconds(125)), 0.0f);

    // Reversed again half-way back: 250 × (1 − 0.5 × 0.5).
    const Instant quarter = half + microseconds(62'500);
    // The value is 0.25 here, so 0.75 of the path to 1 remains and the tween gets 250 × 0.75 ms.
    a.animate_to(quarter, 1.0f, false);
    EXPECT_FLOAT_EQ(a.duration_ms, 187.5f);
    EXPECT_NEAR(a.value(quarter), 0.25f, 1e-5);

    // After it ends, a new target is a full tween again.
    const Instant done = quarter + milliseconds(200);
    a.animate_to(done, 0.0f, false);
    EXPECT_FLOAT_EQ(a.duration_ms, 250.0f);
    EXPECT_FLOAT_EQ(a.scale, 1.0f);
}

TEST(DrawAnimTest, RetargetToTheSameTargetLeavesTheTweenAlone) {
    Anim a = Anim::fresh(kT0, 250.0f, kEaseStandard);
    a.animate_to(kT0, 1.0f, false);
    const Anim before = a;
    a.animate_to(kT0 + milliseconds(100), 1.0f + 1e-8f, false);
    // A restart would have moved start to 100 ms and delayed the end.
    EXPECT_EQ(a.start, before.start);
    EXPECT_EQ(a.duration_ms, before.duration_ms);
    EXPECT_EQ(a.ease, before.ease);
}

TEST(DrawAnimTest, ImmediateRetargetsAndReplaysSettleAtOnce) {
    const Instant later = kT0 + milliseconds(50);

    Anim jump = Anim::fresh(kT0, 250.0f, kEaseStandard);
    jump.animate_to(kT0, 1.0f, false);
    jump.animate_to(later, 0.3f, true);
    EXPECT_FLOAT_EQ(jump.value(later), 0.3f);
    EXPECT_FALSE(jump.is_running(later));

    // Replaying the running tween's own target settles it.
    Anim replay = Anim::fresh(kT0, 250.0f, kEaseStandard);
    replay.animate_to(kT0, 1.0f, false);
    // Unlike animate_to, replay_to acts even when the target is unchanged.
    replay.replay_to(later, 1.0f, true);
    EXPECT_FLOAT_EQ(replay.value(later), 1.0f);
    EXPECT_FALSE(replay.is_running(later));

    // ...while one already resting there is left alone.
    Anim rest = Anim::fresh(kT0, 250.0f, kEaseStandard);
    rest.animate_to(kT0, 1.0f, true);
    const Instant start = rest.start;
    rest.replay_to(later, 1.0f, true);
    // Compares start because the value would be 1 either way.
    EXPECT_EQ(rest.start, start);

    // Without a base duration every retarget jumps.
    Anim zero = Anim::fresh(kT0, 0.0f, kEaseStandard);
    zero.animate_to(kT0, 2.0f, false);
    // Read at the instant of the call: zero elapsed over zero duration must give the target.
    EXPECT_FLOAT_EQ(zero.value(kT0), 2.0f);
}

TEST(DrawAnimTest, SetOnReportsOnlyChangesAndReadsBeforeStartAsRest) {
    Anim a = Anim::fresh(kT0, 200.0f, kEase);
    EXPECT_FALSE(a.set_on(kT0, false, false));
    EXPECT_TRUE(a.set_on(kT0, true, false));
    EXPECT_FALSE(a.set_on(kT0, true, false));
    EXPECT_FLOAT_EQ(a.to, 1.0f);
    // A clock that seems to run backwards reads elapsed 0.
    EXPECT_FLOAT_EQ(a.elapsed_ms(kT0 - milliseconds(5)), 0.0f);
    EXPECT_FLOAT_EQ(a.value(kT0 - milliseconds(5)), 0.0f);
}

TEST(DrawKeyframesTest, SamplesEdgesSegmentsAndZeroLengthSpans) {
    static constexpr Keyframe kPulse[] = {{0.0f, 1.0f}, {0.5f, 1.6f}, {1.0f, 1.0f}};
    static constexpr Keyframe kLate[] = {{0.2f, 3.0f}, {0.8f, 5.0f}};
    // Two frames share 0.5: sampling there gives the first, 1, while the next segment starts from
    // the second, so 0.75 gives 2 + 0.5 × 2 = 3.
    static constexpr Keyframe kStep[] = {{0.0f, 0.0f}, {0.5f, 1.0f}, {0.5f, 2.0f}, {1.0f, 4.0f}};
    const Keyframes pulse{kPulse, 2000, kEaseInOut};
    const Keyframes late{kLate, 1000, kEaseLinear};
    const Keyframes step{kStep, 1000, kEaseLinear};
    const Keyframes empty{{}, 1000, kEaseLinear};

    struct Case {
        const Keyframes* track;
        float x;
        float want;
    };
    // Easing applies within each segment: pulse at 0.25 is halfway through its first, giving 1 +
    // 0.6 × 0.5 = 1.3.
    const Case cases[] = {
        {&empty, 0.5f, 0.0f},  {&late, 0.0f, 3.0f}, {&late, 0.2f, 3.0f},
        {&late, 0.95f, 5.0f},  {&late, 0.5f, 4.0f}, {&pulse, 0.5f, 1.6f},
        {&pulse, 0.25f, 1.3f}, {&step, 0.5f, 1.0f}, {&step, 0.75f, 3.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.track->sample(c.x), c.want, 1e-5) << c.x;
}

TEST(DrawKeyframesTest, PhaseWrapsPerCycleAndIsZeroBeforeTheStart) {
    EXPECT_FLOAT_EQ(keyframe_phase(kT0 - milliseconds(1), kT0, 1000), 0.0f);
    EXPECT_FLOAT_EQ(keyframe_phase(kT0 + milliseconds(250), kT0, 1000), 0.25f);
    EXPECT_FLOAT_EQ(keyframe_phase(kT0 + milliseconds(3750), kT0, 1000), 0.75f);
    // A zero period gives phase 0 instead of dividing by it.
    EXPECT_FLOAT_EQ(keyframe_phase(kT0 + milliseconds(10), kT0, 0), 0.0f);
}

}  // namespace
}  // namespace zm_ui::draw
