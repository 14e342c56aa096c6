#pragma once

#include <QRectF>
#include <QRegion>
#include <functional>
#include <span>

#include "zm_ui/draw/layout.h"

namespace zm_ui::draw {

// Whether an element draws anything itself (a fill, border, shadow or content),
// as opposed to only holding children.
bool paints_something(const ElementNode& element);

// Where a laid-out element paints: its box grown by its outer shadows and a
// small margin for antialiased edges (paint callbacks and text get a little
// more: a callback may reach a pixel or two past its box). Empty when the
// element paints nothing of its own.
QRectF painted_extent(const LayoutNode& node);

// The part of the window whose pixels may differ between two frames, found by
// walking both layouts side by side: an element reused unchanged (same node,
// same box) costs nothing, an element whose look changed damages where it
// painted and where it paints now, a change of structure, opacity or clipping
// damages both whole subtrees. Paint callbacks compare by their paint key; a
// rebuilt one without a key always damages its extent, and text inputs always
// do (their snapshots change outside the layout) unless `input_unchanged`
// says the same input paints as it did. Logical pixels, rounded outward.
// Given `moving`, what changed within a moving layer kept in both layouts
// (ElementNode::moving_layer) is added there instead of to the result.
// Given `content`, the part of the result that may lie in scrolled boxes'
// content is added there too: all but the changed looks of elements outside
// any scrolled content (a scrollbar drawn over a list leaves the list's kept
// picture as it is).
using InputUnchanged = std::function<bool(const TextInput*)>;
QRegion frame_damage(std::span<const LayoutNode> before, std::span<const LayoutNode> after,
                     const InputUnchanged& input_unchanged = {}, QRegion* moving = nullptr,
                     QRegion* content = nullptr);

// The same for one subtree laid out again in place: `before` and `after` lie
// under `ancestors` (outermost first), nodes both frames share, so only the
// two subtrees are compared; the ancestors' scrolling and moving layer apply
// as frame_damage would apply them.
QRegion subtree_damage(std::span<const LayoutNode* const> ancestors, const LayoutNode& before,
                       const LayoutNode& after, const InputUnchanged& input_unchanged = {},
                       QRegion* moving = nullptr, QRegion* content = nullptr);

}  // namespace zm_ui::draw
