#pragma once

#include <cstdint>
#include <span>

#include "zm_ui/draw/time.h"

namespace zm_ui::draw {

// Control points x1, y1, x2, y2 of a cubic-bezier curve from (0,0) to (1,1).
struct Ease {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 1.0f;
    float y2 = 1.0f;
    friend bool operator==(const Ease&, const Ease&) = default;
};

inline constexpr Ease kEaseLinear{0.0f, 0.0f, 1.0f, 1.0f};
// Buttons and state changes.
inline constexpr Ease kEaseStandard{0.4f, 0.0f, 0.2f, 1.0f};
// CSS "ease": close buttons, rows, focus.
inline constexpr Ease kEase{0.25f, 0.1f, 0.25f, 1.0f};
// CSS "ease-in-out": inside looping tracks.
inline constexpr Ease kEaseInOut{0.42f, 0.0f, 0.58f, 1.0f};
// CSS "ease-out": one-off entrances.
inline constexpr Ease kEaseOut{0.0f, 0.0f, 0.58f, 1.0f};

// The CSS cubic-bezier timing function at x (clamped to 0..1).
float cubic_bezier(Ease ease, float x);

// One eased scalar that tweens from its current value to a target. A reversal
// toward where the running tween came from takes only the time needed to
// retrace the covered part of the path.
struct Anim {
    Instant start{};
    Ease ease{};
    float from = 0.0f;
    float to = 0.0f;
    float duration_ms = 0.0f;  // 0 = at rest
    float base_duration_ms = 0.0f;
    float origin = 0.0f;  // where a reversal returns to
    float scale = 1.0f;   // fraction of a full tween the current one covers
    bool on = false;

    // At rest at 0, off.
    static Anim fresh(Instant now, float base_duration_ms, Ease ease);

    float elapsed_ms(Instant now) const;
    float progress(Instant now) const;
    bool is_running(Instant now) const;
    float value(Instant now) const;

    // Retargets from the current value; `immediate` (or no base duration) jumps.
    void animate_to(Instant now, float target, bool immediate);
    // Toggles toward 1 (on) or 0 (off); false when the flag did not change.
    bool set_on(Instant now, bool on_flag, bool immediate);
    // As animate_to, but an immediate call settles at the value even when it is
    // already the target of a running tween.
    void replay_to(Instant now, float target, bool immediate);
};

// A constant looping track of (t, value) keys with t ascending in 0..1.
struct Keyframe {
    float t;
    float value;
};

struct Keyframes {
    std::span<const Keyframe> keys;
    std::uint64_t duration_ms = 0;
    Ease ease = kEaseInOut;

    float sample(float phase) const;
};

// Phase in 0..1 of a track of `duration_ms` started at `start` (0 before it).
float keyframe_phase(Instant now, Instant start, std::uint64_t duration_ms);

}  // namespace zm_ui::draw
