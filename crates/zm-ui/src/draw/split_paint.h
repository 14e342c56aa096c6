#pragma once

#include <QImage>
#include <QRegion>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zm_ui/draw/layout.h"

namespace zm_ui::draw {

// What a walk over the layout paints: all of it, or one part of a split frame.
enum class SplitPart : std::uint8_t { Whole, Under, Moving, Over };

// A frame's painting split at its moving layer (ElementNode::moving_layer).
// Everything painted before the layer in painting order is kept as the
// picture under it, everything painted after it (its ancestors' borders
// too) as the picture over it. A frame in which only the layer changed
// copies the picture under, paints the layer and draws the picture over,
// instead of painting every element above a background that moves.
class SplitPaint {
  public:
    using Part = SplitPart;

    // The frame's moving layer, its ancestors and its place in painting
    // order; none paints every frame whole.
    void set_layer(const LayoutNode* layer, std::vector<const LayoutNode*> ancestors,
                   std::size_t order);
    const LayoutNode* layer() const { return layer_; }
    // Whether the node at `order` in painting order, with all it holds, is
    // painted over the layer (not under it, nor in it).
    bool over_only(std::size_t order) const { return layer_ != nullptr && order >= end_; }

    // Starts a walk that paints `part`.
    void begin(Part part);
    // Painting reached `node`: false when nothing of its subtree belongs to
    // the part (leave is called all the same).
    bool enter(const LayoutNode& node);
    void leave(const LayoutNode& node);
    // Whether what is painted at this point of the walk belongs to the part.
    bool painting() const { return part_ == Part::Whole || part_ == phase_; }

    // Whether the pictures show the last split frame at this size and scale
    // with the layer at the same place in painting order.
    bool pictures_fit(QSize device, qreal scale) const;
    // New, blank pictures of that size and scale.
    void make_pictures(QSize device, qreal scale);
    // The pictures now show this frame.
    void pictures_painted();
    // A frame was painted without the split: the pictures no longer follow it.
    void drop_pictures();

    QImage& under() { return under_; }
    QImage& over() { return over_; }
    const QImage& under() const { return under_; }
    const QImage& over() const { return over_; }
    // What lies under the layer is exactly `cover`, an opaque picture of the
    // pictures' size (a window's backdrop): the picture under shows its
    // pixels instead of holding a copy of them.
    void share_under(const QImage& cover);
    bool shares_under() const { return !under_source_.isNull(); }
    const QImage& shared_under_source() const { return under_source_; }
    // The picture under with pixels of its own, to paint into.
    QImage& paintable_under();

    // Where the picture over the layer was left as it was while the scene was
    // composed without it (a scrolled box's kept ground): it is painted there
    // again before the scene is composed from it.
    const QRegion& over_stale() const { return over_stale_; }
    void over_left(const QRegion& region) { over_stale_ += region; }
    void over_painted(const QRegion& region) { over_stale_ -= region; }

  private:
    const LayoutNode* layer_ = nullptr;
    std::vector<const LayoutNode*> ancestors_;
    std::size_t order_ = 0;
    // The first place in painting order after the layer's subtree.
    std::size_t end_ = 0;
    Part part_ = Part::Whole;
    // Where the walk is: before the layer (Under), in it, or after it (Over).
    Part phase_ = Part::Under;

    QImage under_;
    // The picture whose pixels under_ shows, when it shares them.
    QImage under_source_;
    QImage over_;
    QRegion over_stale_;
    bool kept_ = false;
    std::size_t kept_order_ = 0;
};

}  // namespace zm_ui::draw
