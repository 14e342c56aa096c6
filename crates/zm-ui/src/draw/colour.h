#pragma once

#include <cstdint>

#include "zm_ui/draw/primitives.h"

namespace zm_ui::draw {

// A colour as the views write it: #rrggbb with an alpha from 0 to 1.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    float a = 1.0f;

    // 0xrrggbb with an alpha.
    static constexpr Rgb hex(std::uint32_t rgb, float alpha = 1.0f) {
        return {static_cast<std::uint8_t>((rgb >> 16) & 0xff),
                static_cast<std::uint8_t>((rgb >> 8) & 0xff), static_cast<std::uint8_t>(rgb & 0xff),
                alpha};
    }
    constexpr Rgb with_alpha(float alpha) const { return {r, g, b, alpha}; }

    // Channels blended by t (clamped to 0..1), rounded half away from zero;
    // alpha blended without clamping.
    static Rgb lerp(Rgb a, Rgb b, float t);
    // The engine's colour (standard RGB to HSL, alpha kept).
    static Hsla to_hsla(Rgb c);
    // fg laid onto the opaque bg with weight fg.a × factor; always opaque.
    static Rgb over(Rgb fg, Rgb bg, float factor);

    Hsla hsla() const { return to_hsla(*this); }
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

}  // namespace zm_ui::draw
