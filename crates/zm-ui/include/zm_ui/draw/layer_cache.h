#pragma once

#include <QImage>
#include <compare>
#include <cstddef>
#include <set>
#include <string>

#include "zm_ui/draw/kept_images.h"

namespace zm_ui::draw {

// Pictures of painted elements, kept whole. An element that paints the same
// again (the same paint key, size, scale and place within a device pixel) is
// then one copy of its pixels instead of its gradients and outlines. A picture
// is kept the second time it is painted, so a tween, which paints something
// new every frame, keeps nothing.
class LayerCache {
  public:
    struct Key {
        std::string paint;
        // Logical width and height, scale, and the place of the top-left corner
        // within its device pixel: all in 1/64 units.
        int width = 0;
        int height = 0;
        int scale = 0;
        int phase_x = 0;
        int phase_y = 0;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    // Pictures are dropped least recently used first beyond this many bytes.
    explicit LayerCache(std::size_t budget_bytes = 32u << 20) : pictures_(budget_bytes) {}

    const QImage* find(const Key& key) { return pictures_.find(key); }
    // Whether the key was painted before and not kept; notes it otherwise.
    bool seen_before(const Key& key);
    const QImage& store(const Key& key, QImage picture) {
        return pictures_.store(key, std::move(picture));
    }

    std::size_t size() const { return pictures_.size(); }
    std::size_t bytes() const { return pictures_.bytes(); }

  private:
    KeptImages<Key> pictures_;
    std::set<Key> seen_;
};

}  // namespace zm_ui::draw
