/*
 * Blends two 8 × 8 areas of a skin, hat over face, into one small RGBA picture with straight
 * alpha.
 */
#include "skin/head.h"

#include <algorithm>
#include <cmath>

namespace zm_core::skin {

namespace {

std::uint8_t to_byte(float value) {
    // std::round rounds halves away from zero.
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> compose_head(const RgbaImage& skin) {
    if (skin.width < kMinSkinWidth || skin.height < kMinSkinHeight) return std::nullopt;
    std::vector<std::uint8_t> head(8 * 8 * 4);
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        // Expects four bytes per pixel in rows without padding. The size check above keeps the
        // furthest read, (47, 15), inside the picture.
        return skin.pixels.data() + (static_cast<std::size_t>(y) * skin.width + x) * 4;
    };
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::uint8_t* face = pixel(8 + x, 8 + y);
            const std::uint8_t* hat = pixel(40 + x, 8 + y);
            const float a_hat = static_cast<float>(hat[3]) / 255.0f;
            const float a_face = static_cast<float>(face[3]) / 255.0f;
            const float a = a_hat + a_face * (1.0f - a_hat);
            std::uint8_t* out = head.data() + (y * 8 + x) * 4;
            // Also prevents a division by zero below.
            if (a == 0.0f) continue;  // stays (0, 0, 0, 0)
            for (int c = 0; c < 3; ++c) {
                const float mixed = static_cast<float>(hat[c]) * a_hat +
                                    static_cast<float>(face[c]) * a_face * (1.0f - a_hat);
                // Dividing by the total alpha undoes the weighting. A hat value of 200 at alpha
                // 128 over an opaque face value of 100 gives about 100.4 + 49.8, so 150.
                out[c] = to_byte(mixed / a);
            }
            out[3] = to_byte(a * 255.0f);
        }
    }
    return head;
}

}  // namespace zm_core::skin
