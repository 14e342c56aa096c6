/*
 * Scales pictures to the box they are shown in and wraps the result as frames for display.
 * fit_image chooses which part of the source to use and at what size, then passes it to the
 * Lanczos resampler for Cover and Contain or to the nearest-pixel one for Square. Resampling works
 * on RGBA8888, four bytes to a pixel, and still_image converts to ARGB32 at the end. The functions
 * keep no state between calls and leave their source image unchanged.
 */
#include "zm_ui/images/image.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zm_ui::images {

std::uint64_t RenderImage::byte_size() const {
    std::uint64_t total = 0;
    for (const auto& f : frames) total += static_cast<std::uint64_t>(f.image.sizeInBytes());
    return total;
}

SharedImage still_image(const QImage& rgba) {
    auto out = std::make_shared<RenderImage>();
    out->frames.push_back(
        {rgba.convertToFormat(QImage::Format_ARGB32), std::chrono::milliseconds(0)});
    return out;
}

// The negated test sends NaN, zero and negatives to 0, and values past the top of the range stop
// at 4294967295, because casting an out-of-range double is undefined. 2.5 gives 3.
std::uint32_t round_u32(double v) {
    if (!(v > 0.0)) return 0;
    const double r = std::round(v);  // halves away from zero
    if (r >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(r);
}

namespace {

double lanczos3(double x) {
    x = std::abs(x);
    // The formula below would divide zero by zero at the centre; its limit there is 1.
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The weight weights[k] belongs to source pixel first + k.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// The source taps of each output pixel along one axis.
std::vector<Taps> taps_for(int src, int dst) {
    std::vector<Taps> out(static_cast<std::size_t>(dst));
    const double ratio = static_cast<double>(src) / dst;
    // When shrinking, the kernel is widened by the ratio so that every source pixel still counts;
    // when enlarging, it keeps its own radius of 3.
    const double sratio = std::max(ratio, 1.0);
    const double support = 3.0 * sratio;
    for (int i = 0; i < dst; ++i) {
        // Pixel centres lie at half positions. From 8 pixels to 4 the ratio is 2 and the support
        // 6, so output 0 has its centre at 1.0 and, after clamping, uses source pixels 0 to 6.
        const double centre = (i + 0.5) * ratio;
        const int left = std::clamp(static_cast<int>(std::floor(centre - support)), 0, src - 1);
        // The lower bound left + 1 guarantees at least one tap for each output pixel.
        const int right = std::clamp(static_cast<int>(std::ceil(centre + support)), left + 1, src);
        auto& t = out[static_cast<std::size_t>(i)];
        t.first = left;
        double sum = 0.0;
        std::vector<double> w;
        for (int j = left; j < right; ++j) {
            const double v = lanczos3((j + 0.5 - centre) / sratio);
            w.push_back(v);
            sum += v;
        }
        // Dividing by the sum makes the weights add up to 1, so flat areas keep their value even
        // where the edge cuts the window short.
        for (double v : w) t.weights.push_back(static_cast<float>(sum != 0.0 ? v / sum : 0.0));
    }
    return out;
}

// The kernel has negative lobes, so a weighted sum near a sharp edge can fall below 0 or rise
// above 255; clamping prevents a wrap to the opposite extreme.
std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Copies whole pixels as 32-bit words without blending. The source index is rounded down, so going
// from 2 columns to 4 reads columns 0, 0, 1, 1. The products are taken in 64 bits to avoid
// overflow.
QImage nearest(const QImage& src, int w, int h) {
    QImage out(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) {
        const int sy = std::min(src.height() - 1,
                                static_cast<int>(static_cast<std::int64_t>(y) * src.height() / h));
        const auto* in = reinterpret_cast<const std::uint32_t*>(src.constScanLine(sy));
        auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(
                src.width() - 1, static_cast<int>(static_cast<std::int64_t>(x) * src.width() / w));
            line[x] = in[sx];
        }
    }
    return out;
}

}  // namespace

// Returns a null image for a null source or a target side of zero or less. The two axes are
// filtered separately, which needs far fewer reads per pixel than one two-dimensional window.
QImage resize_lanczos3(const QImage& rgba, int width, int height) {
    const QImage src = rgba.convertToFormat(QImage::Format_RGBA8888);
    if (src.isNull() || width <= 0 || height <= 0) return {};
    if (src.width() == width && src.height() == height) return src.copy();
    const int sw = src.width();
    const int sh = src.height();
    // Horizontal pass into floats, then vertical into bytes.
    const auto hx = taps_for(sw, width);
    // Holds the new width by the old height, four channels each. Staying in floats means values
    // are rounded and clamped only once, at the end of the second pass.
    std::vector<float> mid(static_cast<std::size_t>(width) * static_cast<std::size_t>(sh) * 4);
    for (int y = 0; y < sh; ++y) {
        const std::uint8_t* in = src.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const auto& t = hx[static_cast<std::size_t>(x)];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint8_t* p = in + (static_cast<std::size_t>(t.first) + k) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
            }
            float* o = &mid[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(x)) *
                            4];
            for (int c = 0; c < 4; ++c) o[c] = acc[c];
        }
    }
    const auto vy = taps_for(sh, height);
    QImage out(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        const auto& t = vy[static_cast<std::size_t>(y)];
        std::uint8_t* line = out.scanLine(y);
        for (int x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                // Successive taps lie in the same column, so each step of k moves one whole row of
                // mid.
                const float* p = &mid[((static_cast<std::size_t>(t.first) + k) *
                                           static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(x)) *
                                      4];
                for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
            }
            for (int c = 0; c < 4; ++c)
                line[static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(c)] =
                    to_byte(acc[c]);
        }
    }
    return out;
}

QImage fit_image(const QImage& rgba, ImageFit fit) {
    const QImage src = rgba.convertToFormat(QImage::Format_RGBA8888);
    const std::uint32_t w = static_cast<std::uint32_t>(std::max(0, src.width()));
    const std::uint32_t h = static_cast<std::uint32_t>(std::max(0, src.height()));
    // Sides of zero are raised to 1, here for the box and below for the source, so the scale
    // divisions never meet a zero.
    const std::uint32_t W = std::max<std::uint32_t>(fit.a, 1);
    const std::uint32_t H = std::max<std::uint32_t>(fit.b, 1);
    const std::uint32_t sw = std::max<std::uint32_t>(w, 1);
    const std::uint32_t sh = std::max<std::uint32_t>(h, 1);
    if (src.isNull()) return {};
    switch (fit.kind) {
        // Takes the larger scale so the box is filled, then cuts a centred part with the box's
        // proportions. For 200x100 into 50x50 the scales are 0.25 and 0.5; 0.5 gives a 100x100 cut
        // starting at x 50, which is then resized to 50x50.
        case ImageFit::Kind::Cover: {
            const float fx = static_cast<float>(W) / static_cast<float>(sw);
            const float fy = static_cast<float>(H) / static_cast<float>(sh);
            const float s = fx >= fy || std::isnan(fy) ? fx : fy;
            const std::uint32_t cw = std::max<std::uint32_t>(
                1, round_u32(static_cast<double>(static_cast<float>(W) / s)));
            const std::uint32_t ch = std::max<std::uint32_t>(
                1, round_u32(static_cast<double>(static_cast<float>(H) / s)));
            // Rounding can make the cut wider than the source; the offset is then 0, since the
            // unsigned subtraction would wrap.
            const std::uint32_t x = std::min(w, cw > sw ? 0 : (sw - cw) / 2);
            const std::uint32_t y = std::min(h, ch > sh ? 0 : (sh - ch) / 2);
            const std::uint32_t cut_w = std::min(w - x, std::min(sw, cw));
            const std::uint32_t cut_h = std::min(h - y, std::min(sh, ch));
            const QImage cut = src.copy(static_cast<int>(x), static_cast<int>(y),
                                        static_cast<int>(cut_w), static_cast<int>(cut_h));
            return resize_lanczos3(cut, static_cast<int>(W), static_cast<int>(H));
        }
        // Takes the smaller scale so the whole picture fits: 400x200 into 100x100 scales by 0.25
        // to 100x50. A picture that already fits is returned at its own size, so the result may be
        // smaller than the box.
        case ImageFit::Kind::Contain: {
            float s = std::min(static_cast<float>(W) / static_cast<float>(sw),
                               static_cast<float>(H) / static_cast<float>(sh));
            s = std::min(s, 1.0f);
            if (s >= 1.0f) return src;
            const auto nw = std::max<std::uint32_t>(
                1, round_u32(static_cast<double>(static_cast<float>(sw) * s)));
            const auto nh = std::max<std::uint32_t>(
                1, round_u32(static_cast<double>(static_cast<float>(sh) * s)));
            return resize_lanczos3(src, static_cast<int>(nw), static_cast<int>(nh));
        }
        // Only fit.a sets the side here. The centred square of the shorter side is cut first: 5x3
        // gives a 3x3 cut from x 1.
        case ImageFit::Kind::Square: {
            QImage cut = src;
            if (w != h) {
                const std::uint32_t m = std::min(w, h);
                const std::uint32_t x = std::min(w, (w - m) / 2);
                const std::uint32_t y = std::min(h, (h - m) / 2);
                cut = src.copy(static_cast<int>(x), static_cast<int>(y),
                               static_cast<int>(std::min(w - x, m)),
                               static_cast<int>(std::min(h - y, m)));
            }
            const int side = static_cast<int>(std::max<std::uint32_t>(fit.a, 1));
            if (cut.width() == side && cut.height() == side) return cut.copy();
            return nearest(cut, side, side);
        }
    }
    return src;
}

}  // namespace zm_ui::images
