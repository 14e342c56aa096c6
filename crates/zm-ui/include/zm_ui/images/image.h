#pragma once

#include <QImage>
#include <QSize>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zm_ui::images {

// How a picture is fitted to the place that shows it.
struct ImageFit {
    enum class Kind : std::uint32_t { Cover = 0, Contain = 1, Square = 2 };
    Kind kind = Kind::Contain;
    std::uint32_t a = 0;  // width, or the side of a square
    std::uint32_t b = 0;  // height; ignored by Square

    static ImageFit cover(std::uint32_t w, std::uint32_t h) { return {Kind::Cover, w, h}; }
    static ImageFit contain(std::uint32_t w, std::uint32_t h) { return {Kind::Contain, w, h}; }
    static ImageFit square(std::uint32_t side) { return {Kind::Square, side, 0}; }

    friend bool operator==(const ImageFit& l, const ImageFit& r) {
        return l.kind == r.kind && l.a == r.a && (l.kind == Kind::Square || l.b == r.b);
    }
    friend auto operator<=>(const ImageFit& l, const ImageFit& r) {
        const std::uint32_t lb = l.kind == Kind::Square ? 0 : l.b;
        const std::uint32_t rb = r.kind == Kind::Square ? 0 : r.b;
        if (auto c = l.kind <=> r.kind; c != 0) return c;
        if (auto c = l.a <=> r.a; c != 0) return c;
        return lb <=> rb;
    }
};

// A decoded picture ready to draw: one or more frames (ARGB32, that is B, G,
// R, A bytes, not premultiplied) with their display delays.
struct RenderImage {
    struct Frame {
        QImage image;
        std::chrono::milliseconds delay{0};
    };
    std::vector<Frame> frames;

    // The bytes of all frame buffers.
    std::uint64_t byte_size() const;
    QSize size() const { return frames.empty() ? QSize() : frames.front().image.size(); }
};
using SharedImage = std::shared_ptr<const RenderImage>;

// One still frame from an RGBA8888 image.
SharedImage still_image(const QImage& rgba);

// Rounds half away from zero and saturates into 0..4294967295.
std::uint32_t round_u32(double v);

// Lanczos (radius 3) resampling of an RGBA8888 image; the same size copies it.
QImage resize_lanczos3(const QImage& rgba, int width, int height);

// Fits an RGBA8888 image: Cover cuts centred and fills the box, Contain fits
// inside without enlarging, Square cuts a centred square (nearest neighbour).
QImage fit_image(const QImage& rgba, ImageFit fit);

}  // namespace zm_ui::images
