#pragma once

#include <QRectF>
#include <QSizeF>
#include <functional>
#include <memory>
#include <vector>

#include "zm_ui/draw/element.h"
#include "zm_ui/draw/text.h"

namespace zm_ui::draw {

// An element with its place in the window (logical pixels) for one frame.
struct LayoutNode {
    const ElementNode* element = nullptr;
    QRectF bounds;
    ResolvedText text;
    // Text elements: the shaped line as drawn (cut with its ellipsis).
    std::shared_ptr<const ShapedLine> line;
    std::vector<LayoutNode> children;
    // Nothing outside this subtree depends on its content: its box, its
    // siblings' boxes and its ancestors' sizes follow from its own style and
    // its parent alone. Such a subtree whose element is replaced by one with
    // the same box style (same_box_style) lays out again alone, in the same
    // box (layout_subtree).
    bool sealed = false;
};

// The current output of the view a slot shows; null draws nothing.
using SlotResolver = std::function<const ElementNode*(const ElementNode& slot)>;

// Lays out a tree whose root is placed in `viewport` as an absolutely
// positioned box (its own size and insets apply; automatic sizes take the
// content's size).
//
// The layout is a small subset of CSS: block (a stretched column), flex rows
// and columns on one line (grow, shrink, basis, automatic minimum sizes from
// the content, gap, alignment, justification), grids of equal columns with
// rows sized by their content, absolute boxes against their parent's padding
// box, relative offsets, margins and paddings in pixels, and percentages of
// the parent's final size. Text never wraps: multi-line text is laid out as
// rows by the caller.
LayoutNode layout_tree(const ElementNode& root, const QRectF& viewport, const ResolvedText& base,
                       TextSystem& text, const SlotResolver& resolve);

// Lays out `root` in `box`, the box a sealed node of an earlier layout had,
// with the text style its parent passed down; the result is sealed.
LayoutNode layout_subtree(const ElementNode& root, const QRectF& box, const ResolvedText& inherited,
                          TextSystem& text, const SlotResolver& resolve);

// Whether two styles ask their parent's layout for the same box: the same
// placement, sizes, limits, margins, flex factors and clipping.
bool same_box_style(const Style& a, const Style& b);

}  // namespace zm_ui::draw
