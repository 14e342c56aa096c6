/*
 * Compares two laid-out frames and returns the pixels that may differ. The walk pairs nodes by
 * position, collects plain rectangles in up to three lists (the result, moving layers, scrolled
 * content) and turns each list into a region only at the end. Where the two trees cannot be
 * paired, both subtrees are damaged whole; elsewhere a node adds its old and new painted extent
 * only if its own look changed. Changes inside a scrolled box are gathered in unscrolled
 * coordinates first, then shifted by the scroll offset and cut to the box.
 */
#include "draw/damage.h"

#include <cmath>
#include <utility>
#include <vector>

#include "zm_ui/draw/scroll.h"

namespace zm_ui::draw {

bool paints_something(const ElementNode& e) {
    // A fully transparent fill or border counts as nothing, but a shadow counts whatever its
    // colour, and the listed kinds count even when their content is empty.
    const Style& s = e.style;
    return (s.background && s.background->a > 0.0f) ||
           (s.border_width > 0.0f && s.border_colour.a > 0.0f) || !s.shadows.empty() ||
           e.kind == ElementNode::Kind::Text || e.kind == ElementNode::Kind::Paint ||
           e.kind == ElementNode::Kind::Svg || e.kind == ElementNode::Kind::Image ||
           e.kind == ElementNode::Kind::Input;
}

namespace {

bool clips(const Style& s) {
    return s.overflow_x_hidden || s.overflow_y_hidden;
}

bool same_text(const ResolvedText& a, const ResolvedText& b) {
    return a.family == b.family && a.size == b.size && a.weight == b.weight &&
           a.line_height == b.line_height && a.colour == b.colour && a.align == b.align;
}

bool same_line(const std::shared_ptr<const ShapedLine>& a,
               const std::shared_ptr<const ShapedLine>& b) {
    // The same shaped line, or null on both sides, needs no comparison of contents; a line on one
    // side only is a difference.
    if (a == b) return true;
    if (!a || !b) return false;
    return a->utf8() == b->utf8() && a->runs() == b->runs() && a->size() == b->size();
}

// Whether the element's own painting (not its children's) is the same.
bool same_look(const LayoutNode& a, const LayoutNode& b, const InputUnchanged& input_unchanged) {
    const ElementNode& x = *a.element;
    const ElementNode& y = *b.element;
    if (x.kind == ElementNode::Kind::Input || y.kind == ElementNode::Kind::Input) {
        // The pointers are only compared: the earlier one may be gone.
        if (x.kind != y.kind || x.input != y.input || !input_unchanged ||
            !input_unchanged(y.input)) {
            return false;
        }
    }
    // Checked before the node identity below, since a reused node can still land in another place
    // or resolve to other text settings.
    if (a.bounds != b.bounds || !same_line(a.line, b.line) || !same_text(a.text, b.text)) {
        return false;
    }
    // One node shared by both frames has one style and one paint callback, so a reused Paint node
    // counts as unchanged even with an empty key. Only a rebuilt one reaches the key test.
    if (&x == &y) return true;
    if (x.kind != y.kind) return false;
    if (x.kind == ElementNode::Kind::Paint && (x.paint_key.empty() || x.paint_key != y.paint_key)) {
        return false;
    }
    // Opacity, clipping and the moving-layer flag are missing here because diff() tests them first
    // and damages the whole subtree for them.
    const Style& s = x.style;
    const Style& t = y.style;
    return s.background == t.background && s.radii == t.radii && s.border_width == t.border_width &&
           s.border_colour == t.border_colour && s.shadows == t.shadows &&
           s.padding.top == t.padding.top && s.padding.left == t.padding.left &&
           s.padding.right == t.padding.right && s.padding.bottom == t.padding.bottom &&
           s.text_overflow == t.text_overflow && x.asset == y.asset && x.tint == y.tint;
}

// Damage gathered as rectangles and made a region once: uniting thousands of
// small rectangles into a region one by one costs the square of their count
// (a long text whose lines all moved).
using Rects = std::vector<QRect>;

// Merges neighbours in rounds, halving the list each time: five rectangles become three regions,
// then two, then one. An empty list gives an empty region.
QRegion region_of(const Rects& rects) {
    std::vector<QRegion> level;
    level.reserve(rects.size());
    for (const QRect& r : rects) level.emplace_back(r);
    while (level.size() > 1) {
        std::vector<QRegion> next;
        next.reserve(level.size() / 2 + 1);
        for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
            next.push_back(level[i].united(level[i + 1]));
        }
        // The odd one out has no partner in this round and is carried to the next; dropping it
        // would lose damage.
        if (level.size() % 2 == 1) next.push_back(std::move(level.back()));
        level = std::move(next);
    }
    return level.empty() ? QRegion() : std::move(level.front());
}

void add_subtree(const LayoutNode& n, Rects& out);

void add(const QRectF& r, Rects& out) {
    // Rounds outward to whole pixels, so a partly covered pixel is damaged too.
    if (!r.isEmpty()) out.push_back(r.toAlignedRect());
}

void add_subtree(const LayoutNode& n, Rects& out) {
    add(painted_extent(n), out);
    // A scrolled box's content shows only within the box.
    if (n.element->style.scroll) {
        add(n.bounds, out);
        return;
    }
    for (const auto& c : n.children) add_subtree(c, out);
}

// Rectangles moved by a fractional offset, grown to whole pixels, and cut to
// `within`.
void add_shifted(const Rects& rects, QPointF offset, const QRect& within, Rects& out) {
    for (const QRect& r : rects) {
        // A rectangle from y 10 to 15 shifted by -0.5 covers 9.5 to 14.5 and grows to 9 to 15. The
        // cut comes last, so the growth cannot spill out of the box.
        const QRect moved = QRectF(r).translated(offset).toAlignedRect() & within;
        if (!moved.isEmpty()) out.push_back(moved);
    }
}

// `content` (null within scrolled content, where all is content) gets what
// may lie in scrolled content.
void diff(const LayoutNode& a, const LayoutNode& b, const InputUnchanged& input_unchanged,
          Rects& out, Rects* moving, Rects* content) {
    // Inside the layer, its own list becomes the output and `moving` is passed as null. That stops
    // the repeated call from entering this branch again, and puts layers nested within it in the
    // same list.
    if (moving && a.element->moving_layer && b.element->moving_layer) {
        diff(a, b, input_unchanged, *moving, nullptr, content);
        return;
    }
    const Style& s = a.element->style;
    const Style& t = b.element->style;
    // With different child counts, pairing by index would match unrelated nodes. Opacity and
    // clipping change how the children show even when none of them changed, and so does a clipping
    // box that moves or resizes.
    const bool whole = a.children.size() != b.children.size() || s.opacity != t.opacity ||
                       clips(s) != clips(t) || (clips(s) && a.bounds != b.bounds) ||
                       a.element->moving_layer != b.element->moving_layer;
    if (whole) {
        add_subtree(a, out);
        add_subtree(b, out);
        if (content) {
            add_subtree(a, *content);
            add_subtree(b, *content);
        }
        return;
    }
    // Only the node's own painting is damaged here; its children are still compared one by one
    // below. This damage is not added to `content`, as the node itself lies outside scrolled
    // content whenever that list is given.
    if (!same_look(a, b, input_unchanged)) {
        add(painted_extent(a), out);
        add(painted_extent(b), out);
    }
    if (const auto& scroll = b.element->style.scroll) {
        // The content is laid out unscrolled and shown at the handle's offset
        // (the canvas damages the whole box when that offset moves).
        Rects inside;
        for (std::size_t i = 0; i < a.children.size(); ++i) {
            // A moving layer inside scrolled content is damage like any other.
            diff(a.children[i], b.children[i], input_unchanged, inside, nullptr, nullptr);
        }
        // The children's rectangles are in unscrolled coordinates, so they must be shifted before
        // they join `out`, which holds the coordinates of this box.
        add_shifted(inside, scroll->offset(), b.bounds.toAlignedRect(), out);
        if (content) add_shifted(inside, scroll->offset(), b.bounds.toAlignedRect(), *content);
        return;
    }
    // The counts are equal here, as a difference has already returned above, so indexing b by a's
    // count is in range.
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        diff(a.children[i], b.children[i], input_unchanged, out, moving, content);
    }
}

// diff() of two subtrees reached through `ancestors`, each visited as diff
// visits a node whose children it compares.
void diff_below(std::span<const LayoutNode* const> ancestors, const LayoutNode& a,
                const LayoutNode& b, const InputUnchanged& input_unchanged, Rects& out,
                Rects* moving, Rects* content) {
    if (ancestors.empty()) {
        diff(a, b, input_unchanged, out, moving, content);
        return;
    }
    const LayoutNode& n = *ancestors.front();
    if (moving && n.element->moving_layer) {
        // The same ancestor is visited again with `moving` null, rather than skipped, so that its
        // scrolling is still applied below.
        diff_below(ancestors, a, b, input_unchanged, *moving, nullptr, content);
        return;
    }
    if (const auto& scroll = n.element->style.scroll) {
        Rects inside;
        // With nested scrolled boxes the innermost shift is applied first, and each outer box
        // shifts and cuts the result again on the way out.
        diff_below(ancestors.subspan(1), a, b, input_unchanged, inside, nullptr, nullptr);
        add_shifted(inside, scroll->offset(), n.bounds.toAlignedRect(), out);
        if (content) add_shifted(inside, scroll->offset(), n.bounds.toAlignedRect(), *content);
        return;
    }
    diff_below(ancestors.subspan(1), a, b, input_unchanged, out, moving, content);
}

}  // namespace

QRectF painted_extent(const LayoutNode& node) {
    const ElementNode& e = *node.element;
    if (!paints_something(e)) return {};
    QRectF extent = node.bounds;
    for (const auto& shadow : e.style.shadows) {
        if (shadow.inset) continue;
        // The blur is taken to reach three times its radius: spread 2 and blur 10 give 32 pixels
        // on every side. A negative spread can make the reach negative, but the union with the box
        // keeps the extent from shrinking below it.
        const float reach = shadow.spread_radius + 3.0f * std::max(0.0f, shadow.blur_radius);
        extent |= node.bounds.translated(shadow.offset).adjusted(-reach, -reach, reach, reach);
    }
    const bool loose = e.kind == ElementNode::Kind::Paint || e.kind == ElementNode::Kind::Text;
    const double margin = loose ? 4.0 : 2.0;
    return extent.adjusted(-margin, -margin, margin, margin);
}

QRegion frame_damage(std::span<const LayoutNode> before, std::span<const LayoutNode> after,
                     const InputUnchanged& input_unchanged, QRegion* moving, QRegion* content) {
    Rects out;
    Rects moved;
    Rects inside;
    // Without the same number of roots there is no pairing, so everything painted in either frame
    // is damaged. It all counts as content, and moving layers are not split off.
    if (before.size() != after.size()) {
        for (const auto& n : before) add_subtree(n, out);
        for (const auto& n : after) add_subtree(n, out);
        inside = out;
    } else {
        for (std::size_t i = 0; i < before.size(); ++i) {
            diff(before[i], after[i], input_unchanged, out, moving ? &moved : nullptr,
                 content ? &inside : nullptr);
        }
    }
    // Added to what the caller's region already holds, so damage from several calls can gather in
    // one region.
    if (moving) *moving += region_of(moved);
    if (content) *content += region_of(inside);
    return region_of(out);
}

QRegion subtree_damage(std::span<const LayoutNode* const> ancestors, const LayoutNode& before,
                       const LayoutNode& after, const InputUnchanged& input_unchanged,
                       QRegion* moving, QRegion* content) {
    Rects out;
    Rects moved;
    Rects inside;
    diff_below(ancestors, before, after, input_unchanged, out, moving ? &moved : nullptr,
               content ? &inside : nullptr);
    if (moving) *moving += region_of(moved);
    if (content) *content += region_of(inside);
    return region_of(out);
}

}  // namespace zm_ui::draw
