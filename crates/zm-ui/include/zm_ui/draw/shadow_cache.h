#pragma once

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <map>
#include <tuple>

#include "zm_ui/draw/primitives.h"

namespace zm_ui::draw {

// Blurred shadow masks. A mask is a nine-patch keyed by corner radius, blur,
// spread and scale: its corners hold the blurred corner, its one-pixel middle
// row and column stretch along the straight edges, so one mask serves a shape
// of any size. Shapes too small for the patch get an exact mask of their size,
// kept in the same bounded cache.
class ShadowCache {
  public:
    // Masks are dropped least recently used first beyond this many bytes.
    explicit ShadowCache(std::size_t budget_bytes = 32u << 20) : budget_(budget_bytes) {}

    // Paints one shadow of a box with the given corner radii. Outer shadows are
    // not painted under the box, inset ones only inside it (as CSS does).
    void paint(QPainter& painter, float scale, const QRectF& box, const Corners& radii,
               const BoxShadow& shadow);

    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::uint64_t hits() const { return hits_; }
    std::uint64_t misses() const { return misses_; }

  private:
    // radius, blur, spread, scale (1/64 units), inset, exact width and height
    // in device pixels (0 for a nine-patch).
    using Key = std::tuple<int, int, int, int, bool, int, int>;
    struct Entry {
        QImage mask;  // black with alpha, premultiplied
        std::uint64_t used = 0;
    };

    const QImage& mask(const Key& key);
    void evict(std::size_t incoming);

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::map<Key, Entry> entries_;
    std::uint64_t tick_ = 0;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
};

// Gaussian blur (three box passes per axis) of an alpha plane, edges clamped.
void blur_alpha(std::vector<float>& plane, int width, int height, float sigma);

}  // namespace zm_ui::draw
