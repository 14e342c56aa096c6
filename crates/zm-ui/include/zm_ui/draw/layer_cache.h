#pragma once

#include <compare>
#include <string>

#include "zm_ui/draw/kept_images.h"

namespace zm_ui::draw {

// What a kept picture of a painted element depends on (PaintCx::paint_kept):
// its paint key, its logical width and height, the scale, and the place of its
// top-left corner within a device pixel, all but the key in 1/64 units.
struct LayerKey {
    std::string paint;
    int width = 0;
    int height = 0;
    int scale = 0;
    int phase_x = 0;
    int phase_y = 0;
    friend auto operator<=>(const LayerKey&, const LayerKey&) = default;
};

// Pictures of painted elements, kept whole: an element that paints the same
// again is then one copy of its pixels instead of its gradients and outlines.
struct LayerCache : KeptImages<LayerKey> {
    LayerCache() : KeptImages(32u << 20) {}
};

}  // namespace zm_ui::draw
