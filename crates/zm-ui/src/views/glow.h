#pragma once

#include <cstdint>
#include <variant>

#include "draw/anim.h"
#include "zm_ui/draw/time.h"

namespace zm_ui::views::background {

// A small generator whose whole state is one 64-bit word.
struct GlowRandom {
    std::uint64_t state = 0;
    std::uint64_t next();
    // Uniform in [0, 1).
    float uniform();
};

// One drifting glow: fades in, holds, fades out, then a new one elsewhere.
struct GlowPhase {
    draw::Instant start{};
    float x = 0, y = 0;    // per cent of the window
    float dx = 0, dy = 0;  // drift in percentage points
    float scale = 1;
    float peak = 0;
    float fade_in = 0, hold = 0, fade_out = 0;  // ms
    float total_ms() const { return fade_in + hold + fade_out; }
};

struct GlowSample {
    float x = 0, y = 0;  // per cent
    float scale = 1;
    float opacity = 0;
};

// A random glow cycle, a single glow fading in under reduced motion, or none.
class GlowCycle {
  public:
    struct Random {
        GlowRandom rng;
        GlowPhase phase;
    };
    struct Eased {
        draw::Anim fade;
    };
    struct Paused {};

    GlowCycle() = default;
    // `seed` is one value of the interface's general generator.
    static GlowCycle start(draw::Instant now, bool reduce_motion, std::uint64_t seed);
    static GlowPhase random(draw::Instant start, GlowRandom& rng);

    // May roll finished cycles over, hence not const.
    GlowSample sample(draw::Instant now);

    bool paused() const { return std::holds_alternative<Paused>(state_); }
    // The drifting glow (not the reduced-motion fade): it needs clock frames.
    bool drifting() const { return std::holds_alternative<Random>(state_); }
    // The reduced-motion fade still moving.
    bool fading(draw::Instant now) const;

  private:
    std::variant<Paused, Random, Eased> state_;
};

}  // namespace zm_ui::views::background
