/*
 * Blends colours channel by channel in float and rounds back to bytes, and converts to HSL with
 * hue, saturation and lightness all in 0..1.
 */
#include "draw/colour.h"

#include <algorithm>
#include <cmath>

namespace zm_ui::draw {

namespace {

std::uint8_t channel(float v) {
    // The clamp comes before the cast because converting an out-of-range float to a byte is
    // undefined. A blend of 0 and 255 at 0.5 is 127.5 and gives 128.
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

}  // namespace

Rgb Rgb::lerp(Rgb a, Rgb b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    const auto mix = [t](std::uint8_t x, std::uint8_t y) {
        return channel(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t);
    };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), a.a + (b.a - a.a) * t};
}

Hsla Rgb::to_hsla(Rgb c) {
    const float r = static_cast<float>(c.r) / 255.0f;
    const float g = static_cast<float>(c.g) / 255.0f;
    const float b = static_cast<float>(c.b) / 255.0f;
    const float hi = std::max({r, g, b});
    const float lo = std::min({r, g, b});
    const float l = (hi + lo) / 2.0f;
    float s = 0.0f;
    // Black and white have no saturation, and the divisors below would be zero for them.
    if (l != 0.0f && l != 1.0f) {
        s = l < 0.5f ? (hi - lo) / (2.0f * l) : (hi - lo) / (2.0f - 2.0f * l);
    }
    float h = 0.0f;
    if (hi != lo) {
        const float d = hi - lo;
        if (hi == r) {
            // fmod keeps the sign of g - b, so reds leaning to blue come out negative: (255, 0,
            // 128) gives about -0.5, wrapped to 5.5 and scaled to 0.92.
            h = std::fmod((g - b) / d, 6.0f);
            if (h < 0.0f) h += 6.0f;
        } else if (hi == g) {
            h = (b - r) / d + 2.0f;
        } else {
            h = (r - g) / d + 4.0f;
        }
        h /= 6.0f;
    }
    return {h, s, l, c.a};
}

Rgb Rgb::over(Rgb fg, Rgb bg, float factor) {
    const float w = std::clamp(fg.a * factor, 0.0f, 1.0f);
    const auto mix = [w](std::uint8_t f, std::uint8_t k) {
        return channel(static_cast<float>(k) + (static_cast<float>(f) - static_cast<float>(k)) * w);
    };
    return {mix(fg.r, bg.r), mix(fg.g, bg.g), mix(fg.b, bg.b), 1.0f};
}

}  // namespace zm_ui::draw
