/*
 * Keeps a scroll offset that is zero at the start and goes negative as content moves, holding it
 * in range when either the offset or the layout changes.
 */
#include "zm_ui/draw/scroll.h"

#include <algorithm>
#include <utility>

namespace zm_ui::draw {

namespace {

// With a max of 300, -350 becomes -300 and 20 becomes 0. A negative max counts as 0, because
// std::clamp needs ordered bounds.
QPointF clamped(QPointF offset, QPointF max) {
    return {std::clamp(offset.x(), -std::max(max.x(), 0.0), 0.0),
            std::clamp(offset.y(), -std::max(max.y(), 0.0), 0.0)};
}

}  // namespace

void ScrollHandle::set_offset(QPointF offset) {
    offset_ = clamped(offset, max_offset_);
}

bool ScrollHandle::scroll_by(QPointF delta) {
    const QPointF before = offset_;
    set_offset(offset_ + delta);
    // Compared after clamping, so pushing against an end returns false.
    return offset_ != before;
}

std::optional<QRectF> ScrollHandle::child_bounds(std::size_t index) const {
    if (index >= children_.size()) return std::nullopt;
    return children_[index];
}

void ScrollHandle::set_layout(const QRectF& viewport, std::vector<QRectF> children,
                              QPointF max_offset) {
    viewport_ = viewport;
    children_ = std::move(children);
    max_offset_ = QPointF(std::max(max_offset.x(), 0.0), std::max(max_offset.y(), 0.0));
    laid_out_ = true;
    offset_ = clamped(offset_, max_offset_);
}

}  // namespace zm_ui::draw
