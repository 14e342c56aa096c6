/*
 * Builds the splash logo by laying a scaled mark over a scaled square halo. build_logo decodes
 * both pictures and hands them to compose_logo, which resizes each, blends them pixel by pixel as
 * RGBA bytes and returns ARGB32. A null input picture gives nullopt instead of an image.
 */
#include <algorithm>
#include <cmath>

#include "splash_art.h"
#include "views/splash.h"
#include "zm_ui/images/image.h"

namespace zm_ui::splash {

namespace {

// Never below 1, so a tiny scale still asks the resizer for at least one pixel.
int side(double v) {
    return static_cast<int>(std::max<std::uint32_t>(1, images::round_u32(v)));
}

std::uint8_t channel(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

}  // namespace

std::optional<QImage> build_logo(float scale) {
    return compose_logo(scale, decode_art_asset("fx/logo-glow-splash.png"),
                        decode_art_asset("images/logo.png"));
}

std::optional<QImage> compose_logo(float scale, const QImage& halo, const QImage& mark_image) {
    if (halo.isNull() || mark_image.isNull()) return std::nullopt;
    const QImage glow = halo.convertToFormat(QImage::Format_RGBA8888);
    const QImage logo = mark_image.convertToFormat(QImage::Format_RGBA8888);
    const double k = scale;
    const int s = side(208.0 * k);
    QImage canvas = images::resize_lanczos3(glow, s, s);
    const double lw = std::max(logo.width(), 1);
    const double lh = std::max(logo.height(), 1);
    // The smaller ratio fits the mark into a 128-unit box undistorted: a 673 by 750 picture gets f
    // = 0.1707, about 115 by 128 at scale 1.
    const double f = std::min(128.0 / lw, 128.0 / lh);
    const QImage mark = images::resize_lanczos3(logo, side(k * lw * f), side(k * lh * f));
    // The box sits 40 units inside the 208-unit halo (40 + 128 + 40). At scale 1 that 115-wide
    // mark starts at x = 47 and y = 40.
    const int x0 = static_cast<int>(std::round(((128.0 - lw * f) / 2 + 40) * k));
    const int y0 = static_cast<int>(std::round(((128.0 - lh * f) / 2 + 40) * k));
    // Source-over on straight (not premultiplied) alpha.
    for (int y = 0; y < mark.height(); ++y) {
        const int cy = y0 + y;
        if (cy < 0 || cy >= canvas.height()) continue;
        const std::uint8_t* src = mark.constScanLine(y);
        std::uint8_t* dst = canvas.scanLine(cy);
        for (int x = 0; x < mark.width(); ++x) {
            const int cx = x0 + x;
            if (cx < 0 || cx >= canvas.width()) continue;
            const std::uint8_t* sp = src + static_cast<std::size_t>(x) * 4;
            std::uint8_t* dp = dst + static_cast<std::size_t>(cx) * 4;
            const double as = sp[3] / 255.0;
            const double ad = dp[3] / 255.0;
            const double ao = ad * (1 - as) + as;
            // Both pixels are fully transparent here; going on would divide by zero.
            if (ao <= 0) continue;
            for (int c = 0; c < 3; ++c) dp[c] = channel((dp[c] * ad * (1 - as) + sp[c] * as) / ao);
            dp[3] = channel(ao * 255.0);
        }
    }
    return canvas.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace zm_ui::splash
