/*
 * Computes where the glow stands and how strong it is at a given time. A cycle is paused, random
 * or a single eased fade, and sampling follows that state: paused gives the default sample with
 * zero opacity, eased a fixed place. In the random state a sample first replaces phases that have
 * run out, drawing new ones from the generator kept beside them, so the sequence depends on the
 * seed and on when it is sampled.
 */
#include "views/glow.h"

#include <algorithm>
#include <cmath>

#include "theme.h"

namespace zm_ui::views::background {

std::uint64_t GlowRandom::next() {
    // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

float GlowRandom::uniform() {
    for (;;) {
        // The 63-bit value is scaled by 2^-63, but rounding to float can lift the largest ones to
        // exactly 1.0, so those are drawn again.
        const float u = static_cast<float>(next() >> 1) * 0x1p-63f;
        if (u < 1.0f) return u;
    }
}

GlowPhase GlowCycle::random(draw::Instant start, GlowRandom& rng) {
    // Each field takes one draw, in this order; reordering or adding draws changes the glow that a
    // given seed gives.
    auto draw_in = [&](float lo, float hi) { return lo + (hi - lo) * rng.uniform(); };
    GlowPhase p;
    p.start = start;
    p.x = draw_in(-15, 90);
    p.y = draw_in(-15, 85);
    p.dx = draw_in(-32, 32);
    p.dy = draw_in(-32, 32);
    p.scale = draw_in(0.85f, 1.4f);
    p.peak = draw_in(0.4f, 0.8f);
    p.fade_in = draw_in(4200, 7200);
    p.hold = draw_in(2500, 4500);
    p.fade_out = draw_in(4200, 7200);
    return p;
}

GlowCycle GlowCycle::start(draw::Instant now, bool reduce_motion, std::uint64_t seed) {
    GlowCycle out;
    if (reduce_motion) {
        auto fade = draw::Anim::fresh(now, theme::kGlowSettleMs, draw::kEase);
        fade.animate_to(now, 0.4f, false);
        out.state_ = Eased{fade};
    } else {
        Random r{GlowRandom{seed}, {}};
        r.phase = random(now, r.rng);
        out.state_ = r;
    }
    return out;
}

bool GlowCycle::fading(draw::Instant now) const {
    const auto* e = std::get_if<Eased>(&state_);
    return e && e->fade.is_running(now);
}

namespace {

std::chrono::nanoseconds ms_to_ns(float ms) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(ms) * 1e6));
}

}  // namespace

GlowSample GlowCycle::sample(draw::Instant now) {
    if (auto* e = std::get_if<Eased>(&state_)) return {20, 15, 1, e->fade.value(now)};
    auto* r = std::get_if<Random>(&state_);
    if (!r) return {};
    // At most four phases are replaced per call. With 12 s phases, 5 s past the end starts the
    // next at that end, keeping the rhythm; 13 s past it starts afresh at now, so a long sleep is
    // not replayed.
    for (int i = 0; i < 4; ++i) {
        const auto total = ms_to_ns(r->phase.total_ms());
        const auto end = r->phase.start + total;
        if (now < end) break;
        r->phase = random(now - end > total ? now : end, r->rng);
    }
    const auto& p = r->phase;
    const float t =
        now < p.start
            ? 0.0f
            : static_cast<float>(std::chrono::duration<double, std::milli>(now - p.start).count());
    // Drift covers fade-in and hold, so the glow stands still while fading out. With 5000 + 3000
    // ms, t = 4000 gives progress 0.5.
    const float drift_span = p.fade_in + p.hold;
    const float progress = drift_span > 0 ? std::min(1.0f, t / drift_span) : 1.0f;
    constexpr float kMin = 1.1920929e-7f;
    float opacity = p.peak;
    if (t < p.fade_in)
        opacity = p.peak * draw::cubic_bezier(draw::kEaseInOut, t / std::max(p.fade_in, kMin));
    else if (t >= drift_span)
        opacity =
            p.peak * (1.0f - draw::cubic_bezier(draw::kEaseInOut,
                                                (t - drift_span) / std::max(p.fade_out, kMin)));
    return {p.x + p.dx * progress, p.y + p.dy * progress, p.scale, std::clamp(opacity, 0.0f, 1.0f)};
}

}  // namespace zm_ui::views::background
