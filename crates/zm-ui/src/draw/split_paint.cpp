/*
 * Tracks where a layout walk stands relative to the moving layer and holds the images painted
 * before and after it. set_layer comes first, then begin for each part; enter and leave take the
 * phase from Under through Moving to Over, and the walk paints where phase and part agree. The
 * images count as reusable once pictures_painted is called, until drop_pictures.
 */
#include "draw/split_paint.h"

#include <algorithm>
#include <utility>

namespace zm_ui::draw {

namespace {

std::size_t subtree_size(const LayoutNode& node) {
    std::size_t count = 1;
    for (const auto& child : node.children) count += subtree_size(child);
    return count;
}

}  // namespace

void SplitPaint::set_layer(const LayoutNode* layer, std::vector<const LayoutNode*> ancestors,
                           std::size_t order) {
    layer_ = layer;
    ancestors_ = std::move(ancestors);
    order_ = order;
    // A layer at place 5 with three descendants has size 4 and ends at 9: place 8 is still in it,
    // place 9 is over it.
    end_ = layer ? order + subtree_size(*layer) : 0;
}

void SplitPaint::begin(Part part) {
    part_ = part;
    phase_ = Part::Under;
}

bool SplitPaint::enter(const LayoutNode& node) {
    if (part_ == Part::Whole || layer_ == nullptr) return true;
    if (&node == layer_) {
        phase_ = Part::Moving;
        return part_ == Part::Moving;
    }
    // An ancestor paints on both sides of the layer: its box under it, its
    // border over it.
    if (std::find(ancestors_.begin(), ancestors_.end(), &node) != ancestors_.end()) return true;
    return phase_ == part_;
}

void SplitPaint::leave(const LayoutNode& node) {
    // Needed even when enter returned false: an Over walk skips the layer, and without this step
    // it would skip what follows too.
    if (&node == layer_) phase_ = Part::Over;
}

// Measuring under_ is enough, since make_pictures gives both images the same size and scale.
bool SplitPaint::pictures_fit(QSize device, qreal scale) const {
    return kept_ && kept_order_ == order_ && under_.size() == device &&
           under_.devicePixelRatio() == scale;
}

void SplitPaint::make_pictures(QSize device, qreal scale) {
    over_stale_ = QRegion();
    if (shares_under()) {
        // Dropped first so that the loop allocates an image instead of filling one that shows the
        // cover's pixels.
        under_ = QImage();
        under_source_ = QImage();
    }
    for (QImage* picture : {&under_, &over_}) {
        if (picture->size() != device) {
            *picture = QImage(device, QImage::Format_ARGB32_Premultiplied);
        }
        picture->setDevicePixelRatio(scale);
        picture->fill(Qt::transparent);
    }
}

void SplitPaint::pictures_painted() {
    kept_ = true;
    kept_order_ = order_;
}

void SplitPaint::share_under(const QImage& cover) {
    const qreal scale = under_.devicePixelRatio();
    under_source_ = cover;
    // A view of the cover's pixels: setting its scale copies nothing.
    under_ = QImage(under_source_.constBits(), under_source_.width(), under_source_.height(),
                    under_source_.bytesPerLine(), under_source_.format());
    under_.setDevicePixelRatio(scale);
}

QImage& SplitPaint::paintable_under() {
    if (shares_under()) {
        // Read before the conversion, whose result carries the cover's scale.
        const qreal scale = under_.devicePixelRatio();
        under_ = under_source_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        under_.setDevicePixelRatio(scale);
        under_source_ = QImage();
    }
    return under_;
}

void SplitPaint::drop_pictures() {
    kept_ = false;
    over_stale_ = QRegion();
    under_source_ = QImage();
    under_ = QImage();
    over_ = QImage();
}

}  // namespace zm_ui::draw
