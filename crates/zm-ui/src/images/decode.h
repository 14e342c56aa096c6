#pragma once

#include <QSize>
#include <QSizeF>
#include <cstdint>
#include <string>

#include "zm_core/types.h"
#include "zm_ui/images/image.h"

namespace zm_ui::images {

// Bounds for pictures from the network: anything larger is refused from its
// header, before a pixel is decoded.
inline constexpr int kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = 40'000'000;
inline constexpr int kMaxSvgRaster = 4096;
inline constexpr std::uint64_t kAnimationPixels = 8'000'000;
inline constexpr std::size_t kMaxFrames = 500;

bool within_limits(QSize size);

// The raster of an SVG of `natural` size: twice its size, shrunk to fit
// kMaxSvgRaster square with its aspect kept; empty when it has no area.
QSize svg_raster_size(QSizeF natural);
// The natural size shown for an SVG raster drawn at scale 2.
QSize svg_natural_size(QSize raster);
// True when the SVG document refers to nothing outside itself (no external
// links, entities, imports or style URLs).
bool svg_is_self_contained(const std::string& bytes);

// A frame delay in ms as shown: 10 ms or less (or unknown) plays as 100 ms.
std::chrono::milliseconds frame_delay(int ms);

struct Decoded {
    QSize natural;
    SharedImage image;  // null: the picture could not be shown
};

// Decodes and fits a fetched picture; runs off the interface thread.
Decoded decode_image(const std::string& bytes, zm_core::ImageFormat format, ImageFit fit);

}  // namespace zm_ui::images
