/*
 * Works out and paints the fill of an add-on's button while its action runs. LoadingClock::update
 * turns the action's state and the current instant into a BusyLook by sampling the keyframe tracks
 * below, and paint_busy draws that look as layers rising from the button's bottom edge. Nothing
 * advances by itself: update has to be called with the instant of each frame to be drawn.
 */
#include "modals/addons_action.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "draw/colour.h"
#include "theme.h"

namespace zm_ui::modals::addons::action {

namespace {

using std::chrono::nanoseconds;

constexpr std::uint64_t kPulseCycleMs = 1200;
constexpr std::uint64_t kShimmerCycleMs = 1400;
constexpr float kFillMs = 250.0f;

// The level rises during the first 70% of a cycle, 840 of 1200 ms, then stays full while the alpha
// track fades it out, so the jump back to level 0 happens unseen.
constexpr std::array<draw::Keyframe, 3> kPulseLevel{{{0.0f, 0.0f}, {0.7f, 1.0f}, {1.0f, 1.0f}}};
constexpr std::array<draw::Keyframe, 3> kPulseAlpha{{{0.0f, 1.0f}, {0.7f, 1.0f}, {1.0f, 0.0f}}};
constexpr std::array<draw::Keyframe, 3> kShimmerLevel{{{0.0f, 0.0f}, {0.7f, 1.0f}, {1.0f, 1.0f}}};
constexpr std::array<draw::Keyframe, 3> kShimmerAlpha{{{0.0f, 0.45f}, {0.7f, 0.45f}, {1.0f, 0.0f}}};
constexpr std::array<draw::Keyframe, 3> kIconAlpha{{{0.0f, 0.55f}, {0.5f, 1.0f}, {1.0f, 0.55f}}};
constexpr std::array<draw::Keyframe, 3> kIconScale{{{0.0f, 0.9f}, {0.5f, 1.0f}, {1.0f, 0.9f}}};

// Maps elapsed time to a position in the repeating cycle: 1500 ms into a 1200 ms cycle leaves 300
// ms, which is 0.25. Zero or negative time gives 0, so the remainder is never negative.
float cycle_phase(nanoseconds elapsed, std::uint64_t cycle_ms) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    if (us <= 0) return 0.0f;
    const auto cycle = static_cast<std::int64_t>(cycle_ms) * 1000;
    return static_cast<float>(us % cycle) / static_cast<float>(cycle);
}

float track(const std::array<draw::Keyframe, 3>& keys, std::uint64_t cycle_ms, nanoseconds e) {
    return draw::Keyframes{keys, cycle_ms}.sample(cycle_phase(e, cycle_ms));
}

void paint_layer(draw::PaintCx& cx, const QRectF& b, FillLayer layer, draw::Rgb top,
                 draw::Rgb bottom) {
    // The box stands on the bottom edge: level 0.25 in a 48 px high button covers the lowest 12
    // px.
    const float level = std::clamp(layer.level, 0.0f, 1.0f);
    const float h = level * static_cast<float>(b.height());
    if (layer.alpha <= 0.0f || h <= 0.01f) return;
    const QRectF box(b.x(), b.bottom() - h, b.width(), h);
    draw::LinearGradient gradient;
    gradient.angle = 180.0f;
    gradient.stops = {draw::ColourStop{top.with_alpha(top.a * layer.alpha).hsla(), 1.0f - level},
                      draw::ColourStop{bottom.with_alpha(bottom.a * layer.alpha).hsla(), 1.0f}};
    cx.paint_quad(draw::Quad(box, draw::Corners::all(11), gradient));
}

}  // namespace

float pulse_level(nanoseconds elapsed) {
    return track(kPulseLevel, kPulseCycleMs, elapsed);
}

LoadingClock::LoadingClock(draw::Instant now)
    : fill_(draw::Anim::fresh(now, kFillMs, draw::kEase)) {}

BusyLook LoadingClock::update(const state::addons::AddonActionState& state, draw::Instant now,
                              bool reduce_motion) {
    BusyLook look;
    // An idle state drops both start times, so the next action begins its pulse and its fill
    // afresh.
    if (!state.busy()) {
        busy_since_.reset();
        progress_since_.reset();
        fill_ = draw::Anim::fresh(now, kFillMs, draw::kEase);
        return look;
    }
    if (!busy_since_) busy_since_ = now;
    const nanoseconds e = now - *busy_since_;
    if (state.determinate) {
        if (!progress_since_) {
            progress_since_ = now;
            // The bar goes on from where the pulse stood.
            fill_ = draw::Anim::fresh(now, kFillMs, draw::kEase);
            // Setting all three to one level makes the tween stand still there until animate_to
            // gives it a target. With reduced motion no pulse was shown, so the bar starts at 0.
            fill_.from = fill_.to = fill_.origin = reduce_motion ? 0.0f : pulse_level(e);
        }
        fill_.animate_to(now, static_cast<float>(state.percent) / 100.0f, reduce_motion);
        look.fill = {fill_.value(now), 1.0f};
        if (!reduce_motion) {
            const nanoseconds s = now - *progress_since_;
            look.shimmer = FillLayer{track(kShimmerLevel, kShimmerCycleMs, s),
                                     track(kShimmerAlpha, kShimmerCycleMs, s)};
        }
    } else if (!reduce_motion) {
        // With reduced motion and no percent the fill stays at level 0, which paint_busy skips.
        look.fill = {pulse_level(e), track(kPulseAlpha, kPulseCycleMs, e)};
    }
    if (!reduce_motion) {
        look.icon_alpha = track(kIconAlpha, kPulseCycleMs, e);
        look.icon_scale = track(kIconScale, kPulseCycleMs, e);
    }
    return look;
}

void paint_busy(draw::PaintCx& cx, const QRectF& bounds, const BusyLook& look) {
    if (look.fill.level > 0)
        paint_layer(cx, bounds, look.fill, theme::kWhite.with_alpha(0.16f),
                    theme::kWhite.with_alpha(0.05f));
    if (look.shimmer)
        paint_layer(cx, bounds, *look.shimmer, theme::kWhite.with_alpha(0.14f),
                    theme::kWhite.with_alpha(0.03f));
}

}  // namespace zm_ui::modals::addons::action
