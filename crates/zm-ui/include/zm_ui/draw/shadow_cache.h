#pragma once

#include <QImage>
#include <QPainter>
#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "zm_ui/draw/kept_images.h"
#include "zm_ui/draw/primitives.h"

namespace zm_ui::draw {

// Blurred shadow masks. A mask is a nine-patch keyed by corner radius, blur,
// spread and scale: its corners hold the blurred corner, its one-pixel middle
// row and column stretch along the straight edges, so one mask serves a shape
// of any size. Shapes too small for the patch get an exact mask of their size,
// kept in the same bounded cache. Wide blurs snap to half a point, so a tween
// of the blur reuses a few masks. An outer shadow drawn a second time is also
// kept whole as drawn (tinted, box cut out); the first time a partial repaint
// composes only what the painter's clip lets through. Inset shadows are kept
// as drawn.
class ShadowCache {
  public:
    // A mask: radius, blur, spread, scale (1/64 units), inset, exact width and
    // height in device pixels (0 for a nine-patch).
    using Key = std::tuple<int, int, int, int, bool, int, int>;

    // Masks are dropped least recently used first beyond this many bytes.
    // A tween of a wide shadow's blur walks through a few dozen masks of up
    // to two megabytes at two device pixels per point: they all stay.
    explicit ShadowCache(std::size_t budget_bytes = 64u << 20)
        : masks_(budget_bytes), composed_(budget_bytes / 2) {}

    // Paints one shadow of a box with the given corner radii. Outer shadows are
    // not painted under the box, inset ones only inside it (as CSS does).
    void paint(QPainter& painter, float scale, const QRectF& box, const Corners& radii,
               const BoxShadow& shadow);

    // Drops the masks and shadows not painted since the last call, and the
    // working buffers when no mask was made since.
    void drop_unused();
    // Drops everything kept.
    void clear();

    std::size_t size() const { return masks_.size(); }
    std::size_t bytes() const { return masks_.bytes(); }
    std::uint64_t hits() const { return hits_; }
    std::uint64_t misses() const { return misses_; }

  private:
    // A shadow as drawn: mask key, layer size, the box's place and size in it
    // (1/64 device pixels), its corner radii, the colour, and for an inset
    // one the place of the hole in the layer (1/64 device pixels).
    using Composed =
        std::tuple<Key, int, int, int, int, int, int, std::array<int, 4>, QRgb, int, int>;

    // Black with alpha, premultiplied.
    const QImage& mask(const Key& key);
    // A sharp shadow's ring: `shape` with `cut` taken out, for a box at
    // `origin`. The ring is kept relative to the box, so a box that moves or
    // is repainted (a lifted button, a card under a tween) reuses it instead of
    // subtracting one rounded path from another again.
    const QPainterPath& ring(QPointF origin, const QRectF& shape, const Corners& shape_radii,
                             const QRectF& cut, const Corners& cut_radii);

    KeptImages<Key> masks_;
    // Composed layers, kept in half the budget; a whole outer shadow is kept
    // the second time it is drawn.
    KeptImages<Composed> composed_;
    // Rings by shape and cut relative to the box (1/64 units) and their radii.
    using RingKey = std::array<int, 16>;
    std::map<RingKey, QPainterPath> rings_;
    // Working buffers of mask making, kept between masks.
    struct Scratch {
        std::vector<uchar> pixels;
        std::vector<float> plane;
        std::vector<float> tmp;
        std::vector<float> row;
        std::vector<uchar> layer;
    };
    Scratch scratch_;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
    // Masks made by the last drop_unused.
    std::uint64_t misses_at_drop_ = 0;
};

// Gaussian blur (three box passes per axis) of an alpha plane, edges clamped.
void blur_alpha(std::vector<float>& plane, int width, int height, float sigma);

}  // namespace zm_ui::draw
