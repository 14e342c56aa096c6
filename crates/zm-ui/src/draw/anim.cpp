/*
 * Turns clock readings into eased numbers, either for a single retargetable value or for a looping
 * keyframe track. An Anim stores no current value: value() derives it from start, from, to and
 * duration_ms at the instant given, so reading it changes nothing. The retargeting methods all end
 * in animate_to, which works out the value shown now before overwriting those fields, so motion
 * continues without a jump. For loops, keyframe_phase gives the position that Keyframes::sample
 * takes.
 */
#include "draw/anim.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zm_ui::draw {

namespace {

constexpr float kSmallestStep = std::numeric_limits<float>::epsilon();

}  // namespace

// Solves curve_x(t) = x for t, then returns curve_y(t). Newton's steps come first; bisection takes
// over when the slope is too flat to divide by or eight steps do not converge. Bisection relies on
// curve_x rising over 0..1, which holds while x1 and x2 lie in that range.
float cubic_bezier(Ease ease, float x_in) {
    const double x = std::clamp(static_cast<double>(x_in), 0.0, 1.0);
    if (ease == kEaseLinear) return static_cast<float>(x);

    const double cx = 3.0 * ease.x1;
    const double bx = 3.0 * (static_cast<double>(ease.x2) - ease.x1) - cx;
    const double ax = 1.0 - cx - bx;
    const double cy = 3.0 * ease.y1;
    const double by = 3.0 * (static_cast<double>(ease.y2) - ease.y1) - cy;
    const double ay = 1.0 - cy - by;
    const auto curve_x = [&](double t) { return ((ax * t + bx) * t + cx) * t; };
    const auto curve_y = [&](double t) { return ((ay * t + by) * t + cy) * t; };

    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double err = curve_x(t) - x;
        if (std::abs(err) < 1e-6) return static_cast<float>(curve_y(t));
        const double d = (3.0 * ax * t + 2.0 * bx) * t + cx;
        if (std::abs(d) < 1e-6) break;
        t -= err / d;
    }

    double lo = 0.0;
    double hi = 1.0;
    t = x;
    while (lo < hi) {
        const double cur = curve_x(t);
        if (std::abs(cur - x) < 1e-6) break;
        if (cur < x) {
            lo = t;
        } else {
            hi = t;
        }
        t = (lo + hi) / 2.0;
        if (hi - lo < 1e-6) break;
    }
    return static_cast<float>(curve_y(t));
}

Anim Anim::fresh(Instant now, float base_duration_ms, Ease ease) {
    Anim anim;
    anim.start = now;
    anim.ease = ease;
    anim.base_duration_ms = base_duration_ms;
    return anim;
}

float Anim::elapsed_ms(Instant now) const {
    if (now < start) return 0.0f;
    const auto span = now - start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(span);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(span - secs);
    return (static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1e9f) * 1000.0f;
}

float Anim::progress(Instant now) const {
    // At rest counts as finished, which avoids dividing by zero and lets animate_to read the
    // current value as `to`.
    if (duration_ms <= 0.0f) return 1.0f;
    return std::min(1.0f, elapsed_ms(now) / duration_ms);
}

bool Anim::is_running(Instant now) const {
    return duration_ms > 0.0f && elapsed_ms(now) < duration_ms;
}

float Anim::value(Instant now) const {
    if (duration_ms <= 0.0f) return to;
    return from + (to - from) * cubic_bezier(ease, progress(now));
}

void Anim::animate_to(Instant now, float target, bool immediate) {
    // Repeating the target leaves a running tween undisturbed, even when immediate is set;
    // replay_to works around this.
    if (std::abs(target - to) < kSmallestStep) return;
    const float e = cubic_bezier(ease, progress(now));
    const float current = from + (to - from) * e;
    if (immediate || base_duration_ms <= 0.0f) {
        start = now;
        from = to = origin = target;
        duration_ms = 0.0f;
        scale = 1.0f;
        return;
    }
    if (is_running(now) && std::abs(target - origin) < 0.0001f) {
        // The new scale is the share of the full path to retrace. Reversing a 0 to 1 tween at e =
        // 0.25 gives |1 - 1 * 0.75| = 0.25, so a 200 ms base takes 50 ms.
        const float next_scale = std::min(1.0f, std::abs(1.0f - scale * (1.0f - e)));
        // Must precede the write to `to`: the abandoned target becomes the place a second reversal
        // returns to.
        origin = to;
        from = current;
        to = target;
        start = now;
        scale = next_scale;
        duration_ms = base_duration_ms * next_scale;
        return;
    }
    origin = current;
    from = current;
    to = target;
    start = now;
    scale = 1.0f;
    duration_ms = base_duration_ms;
}

bool Anim::set_on(Instant now, bool on_flag, bool immediate) {
    if (on_flag == on) return false;
    on = on_flag;
    animate_to(now, on_flag ? 1.0f : 0.0f, immediate);
    return true;
}

void Anim::replay_to(Instant now, float target, bool immediate) {
    if (!immediate) {
        animate_to(now, target, false);
        return;
    }
    if (to == target && !is_running(now)) return;
    // The detour through another target gets past animate_to's early return, so the second call
    // really settles at the target.
    animate_to(now, target + 1.0f, true);
    animate_to(now, target, true);
}

float Keyframes::sample(float x) const {
    if (keys.empty()) return 0.0f;
    if (x <= keys.front().t) return keys.front().value;
    // The search starts at the second key, so b - 1 is always valid.
    const auto b =
        std::find_if(keys.begin() + 1, keys.end(), [x](const Keyframe& k) { return k.t >= x; });
    if (b == keys.end()) return keys.back().value;
    const Keyframe& a = *(b - 1);
    const float span = std::max(b->t - a.t, kSmallestStep);
    const float local = (x - a.t) / span;
    return a.value + (b->value - a.value) * cubic_bezier(ease, local);
}

float keyframe_phase(Instant now, Instant start, std::uint64_t duration_ms) {
    if (now < start || duration_ms == 0) return 0.0f;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
    const std::uint64_t cycle = duration_ms * 1000;
    // The remainder is taken in integers, so long uptimes lose no precision: 2500 ms into a 1000
    // ms track gives 0.5.
    return static_cast<float>(static_cast<std::uint64_t>(micros) % cycle) /
           static_cast<float>(cycle);
}

}  // namespace zm_ui::draw
