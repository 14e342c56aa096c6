#pragma once

#include <QPointF>
#include <QRectF>
#include <cstddef>
#include <optional>
#include <vector>

namespace zm_ui::draw {

// The position of one vertically scrolling box, shared by the view that
// renders the box (and reads where its rows lie) and the canvas that lays it
// out, paints it shifted and scrolls it on the wheel. Lives on the interface
// thread.
//
// The offset is the content's shift: (0, 0) at the top, y = −max_offset().y()
// at the bottom. Bounds are those of the last layout in window coordinates,
// without the box's own offset applied (content coordinates), so that where a
// row lies does not change while the box scrolls.
class ScrollHandle {
  public:
    QPointF offset() const { return offset_; }
    // Kept within [−max_offset, 0] on each axis.
    void set_offset(QPointF offset);
    // Moves the content by a wheel delta (positive y shows what lies above);
    // true when the offset changed.
    bool scroll_by(QPointF delta);

    // Whether a layout has placed the box yet.
    bool laid_out() const { return laid_out_; }
    // The box's bounds: what shows the content.
    const QRectF& viewport() const { return viewport_; }
    // How far the content reaches past the viewport; never below 0.
    QPointF max_offset() const { return max_offset_; }
    std::size_t child_count() const { return children_.size(); }
    std::optional<QRectF> child_bounds(std::size_t index) const;

    // Written by the canvas after each layout of the box; the offset is
    // clamped to the new extent.
    void set_layout(const QRectF& viewport, std::vector<QRectF> children, QPointF max_offset);

  private:
    QPointF offset_;
    QRectF viewport_;
    QPointF max_offset_;
    std::vector<QRectF> children_;
    bool laid_out_ = false;
};

}  // namespace zm_ui::draw
