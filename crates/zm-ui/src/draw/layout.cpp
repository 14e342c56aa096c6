/*
 * Turns an element tree into a tree of positioned boxes, working from the top down and measuring
 * content from the bottom up where a size needs it. place receives a finished box, hands in-flow
 * children to flex_line or grid and absolute ones to place_absolute, and these call place again
 * for the children. Measurements go through content_size, whose cache lives as long as one
 * Layouter, so styles and content must not change during a pass. Boxes share one coordinate space
 * and are not relative to their parent. A pass also writes wrapped text into the layout object its
 * element shares with others.
 */
#include "zm_ui/draw/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "zm_ui/draw/rich_text.h"

namespace zm_ui::draw {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Lets flex_line treat rows and columns alike: main is the direction in which items follow each
// other, cross the other one. With column set, a size 200 wide and 50 high has main 50 and cross
// 200.
struct Axis {
    bool column;
    float main(const QSizeF& s) const {
        return static_cast<float>(column ? s.height() : s.width());
    }
    float cross(const QSizeF& s) const {
        return static_cast<float>(column ? s.width() : s.height());
    }
    const Length& main_len(const Style& s) const { return column ? s.height : s.width; }
    const Length& cross_len(const Style& s) const { return column ? s.width : s.height; }
    const Length& min_main(const Style& s) const { return column ? s.min_height : s.min_width; }
    const Length& max_main(const Style& s) const { return column ? s.max_height : s.max_width; }
    const Length& min_cross(const Style& s) const { return column ? s.min_width : s.min_height; }
    const Length& max_cross(const Style& s) const { return column ? s.max_width : s.max_height; }
    float margin_start(const Style& s) const { return column ? s.margin.top : s.margin.left; }
    float margin_end(const Style& s) const { return column ? s.margin.bottom : s.margin.right; }
    float cross_margin_start(const Style& s) const { return column ? s.margin.left : s.margin.top; }
    float cross_margin_end(const Style& s) const {
        return column ? s.margin.right : s.margin.bottom;
    }
    bool main_hidden(const Style& s) const {
        return column ? s.overflow_y_hidden : s.overflow_x_hidden;
    }
};

// Shrinks a border box to its padding box, or to its content box when with_padding is set. A box
// 100 wide at x 0 with border 1 and padding 8 gives a content box at x 9, 82 wide. When border and
// padding exceed the box, the size stops at 0 instead of turning negative.
QRectF inner(const QRectF& box, const Style& s, bool with_padding) {
    const double b = s.border_width;
    QRectF r = box.adjusted(b, b, -b, -b);
    if (with_padding) {
        r.adjust(s.padding.left, s.padding.top, -s.padding.right, -s.padding.bottom);
    }
    if (r.width() < 0) r.setWidth(0);
    if (r.height() < 0) r.setHeight(0);
    return r;
}

// The lower limit wins when the limits contradict each other: 50 with lo 80 and hi 60 gives 80.
// std::clamp would be undefined there, as it requires lo not to exceed hi.
float clamp_len(float v, float lo, float hi) {
    return std::max(lo, std::min(v, hi));
}

// The border box's size follows from the style alone wherever it is measured
// (own_size): both sizes in pixels.
bool fixed_own_size(const Style& s) {
    return s.width.kind == Length::Kind::Px && s.height.kind == Length::Kind::Px;
}

// An absolute box's size follows from its containing block alone.
bool absolute_size_given(const Style& s) {
    // Two opposite insets fix a size as well as an explicit length does, since place_absolute
    // takes what remains between them: left 20 and right 30 in a block 300 wide leave 250 without
    // margins.
    const bool w = !s.width.is_auto() || (!s.left.is_auto() && !s.right.is_auto());
    const bool h = !s.height.is_auto() || (!s.top.is_auto() && !s.bottom.is_auto());
    return w && h;
}

// Moves a placed subtree. Children hold coordinates in the same space as their parent, so they
// have to move too, and so does the origin stored in a wrapped text's shared layout; otherwise
// mouse positions would map to the wrong bytes.
void translate(LayoutNode& node, double dx, double dy) {
    node.bounds.translate(dx, dy);
    if (node.element->wrapped) node.element->wrapped->move_by(QPointF(dx, dy));
    for (auto& c : node.children) translate(c, dx, dy);
}

// Holds the state of one pass. The text system and the resolver are kept by reference and must
// outlive it. Measurements are cached by node address, so the nodes must stay where they are while
// it is in use.
class Layouter {
  public:
    Layouter(TextSystem& text, const SlotResolver& resolve) : text_(text), resolve_(resolve) {}

    // Follows view slots to the element they stand for. A slot may resolve to another slot, so the
    // loop goes on until it meets a real element, and the guard ends a cycle after 64 steps. A
    // slot that leads nowhere yields empty_, which place recognises by its address.
    const ElementNode& actual(const ElementNode& node) {
        const ElementNode* n = &node;
        for (int guard = 0; n && n->kind == ElementNode::Kind::ViewSlot && guard < 64; ++guard) {
            n = resolve_ ? resolve_(*n) : nullptr;
        }
        return n && n->kind != ElementNode::Kind::ViewSlot ? *n : empty_;
    }

    std::shared_ptr<const ShapedLine> shape(const ElementNode& n, const ResolvedText& t) {
        // Runs bring their own family, weight and colour, so the resolved text style adds just the
        // size. Without runs, a single run over the whole text carries the resolved style.
        if (!n.runs.empty()) return text_.shape(n.text, n.runs, t.size);
        const TextRun run{n.text.size(), t.family, t.weight, t.colour};
        return text_.shape(n.text, std::span(&run, 1), t.size);
    }

    std::shared_ptr<const ShapedText> shape_wrapped(const ElementNode& n, const ResolvedText& t) {
        if (!n.runs.empty()) return text_.shape_text(n.text, n.runs, t.size);
        const TextRun run{n.text.size(), t.family, t.weight, t.colour};
        return text_.shape_text(n.text, std::span(&run, 1), t.size);
    }

    // The width a child of a stacked column may fill: the content box less
    // its margins, or its own width. Rows and grids give none (their
    // children take their widest size).
    std::optional<float> child_avail(const ElementNode& parent, const ElementNode& child,
                                     std::optional<float> avail) {
        const Style& s = parent.style;
        const bool column = s.display == Display::Block ||
                            (s.display == Display::Flex && s.direction == Direction::Column);
        if (!column || !avail) return std::nullopt;
        // With 200 available, padding 10 on both sides and border 1, 178 remain; a child with
        // margins of 4 on both sides may then fill 170. A width of its own is returned without
        // taking margins off, because margins lie outside the border box.
        const float inner_w =
            std::max(0.0f, *avail - s.padding.horizontal() - 2.0f * s.border_width);
        if (const auto own = child.style.width.resolve(inner_w)) return *own;
        return std::max(0.0f, inner_w - child.style.margin.horizontal());
    }

    // Border-box size of the content alone (own width and height ignored);
    // text that wraps does so at `avail`, the border-box width it may fill.
    QSizeF content_size(const ElementNode& n, const ResolvedText& inherited,
                        std::optional<float> avail = std::nullopt) {
        // The value -1 marks a measurement without a given width and keeps it apart from one at
        // width 0. Inherited text is not part of the key, so a node has to be measured under the
        // same inherited style throughout a pass.
        const auto cache_key = std::make_pair(&n, avail.value_or(-1.0f));
        if (auto it = content_cache_.find(cache_key); it != content_cache_.end()) return it->second;
        const Style& s = n.style;
        const ResolvedText t = inherited.inherit(s.text);
        double w = 0;
        double h = 0;
        if (n.kind == ElementNode::Kind::Text && n.wrapped) {
            const auto shaped = shape_wrapped(n, t);
            const float frame = s.padding.horizontal() + 2.0f * s.border_width;
            const float wrap_at = avail ? std::max(0.0f, *avail - frame) : 0.0f;
            float widest = 0.0f;
            for (const auto& line : shaped->lines()) widest = std::max(widest, line.width);
            // Short text keeps its natural width and long text reports the width it wraps at: with
            // 120 to fill, a widest line of 80 gives 80 and one of 300 gives 120.
            w = avail ? std::min(widest, wrap_at) : widest;
            h = static_cast<double>(visual_line_count(*shaped, wrap_at)) * t.line_height;
        } else if (n.kind == ElementNode::Kind::Text) {
            w = shape(n, t)->width();
            h = t.line_height;
        } else {
            std::vector<QSizeF> sizes;
            for (const auto& c : n.children) {
                const ElementNode& child = actual(*c);
                // Absolute children take no room in their parent, so they add neither size nor gap
                // here.
                if (child.style.position == Position::Absolute) continue;
                const QSizeF sz = outer_size(child, t, child_avail(n, child, avail));
                sizes.push_back(sz);
            }
            const std::size_t count = sizes.size();
            if (count > 0) {
                if (s.display == Display::Grid) {
                    const std::size_t cols = static_cast<std::size_t>(std::max(s.grid_columns, 1));
                    double col_w = 0;
                    for (const auto& sz : sizes) col_w = std::max(col_w, sz.width());
                    const std::size_t used_cols = std::min(cols, count);
                    // Columns share the width of the widest cell, and columns that stay empty are
                    // not counted. Five cells, the widest 40, in three columns with a gap of 10
                    // measure 3 * 40 + 2 * 10 = 140 wide, in (5 + 2) / 3 = 2 rows.
                    w = col_w * static_cast<double>(used_cols) +
                        s.gap_x * static_cast<double>(used_cols - 1);
                    const std::size_t rows = (count + cols - 1) / cols;
                    for (std::size_t r = 0; r < rows; ++r) {
                        double row_h = 0;
                        for (std::size_t i = r * cols; i < std::min(count, (r + 1) * cols); ++i) {
                            row_h = std::max(row_h, sizes[i].height());
                        }
                        h += row_h;
                    }
                    h += s.gap_y * static_cast<double>(rows - 1);
                } else if (s.display == Display::Flex && s.direction == Direction::Row) {
                    for (const auto& sz : sizes) {
                        w += sz.width();
                        h = std::max(h, sz.height());
                    }
                    w += s.gap_x * static_cast<double>(count - 1);
                } else {
                    // Blocks and flex columns both end up here. Blocks use gap_y as well, as they
                    // do in flex_line, so the measured height agrees with the placed one.
                    for (const auto& sz : sizes) {
                        w = std::max(w, sz.width());
                        h += sz.height();
                    }
                    h += s.gap_y * static_cast<double>(count - 1);
                }
            }
        }
        const double frame = 2.0 * s.border_width;
        const QSizeF out(w + s.padding.horizontal() + frame, h + s.padding.vertical() + frame);
        content_cache_.emplace(cache_key, out);
        return out;
    }

    // Border-box size with the element's own pixel sizes and limits applied.
    QSizeF own_size(const ElementNode& n, const ResolvedText& inherited,
                    std::optional<float> avail = std::nullopt) {
        const Style& s = n.style;
        // A pixel width replaces the offered one before measuring, so that wrapped text gets the
        // line count, and with it the height, of the width it will really have.
        if (s.width.kind == Length::Kind::Px) avail = s.width.value;
        QSizeF size = content_size(n, inherited, avail);
        if (s.width.kind == Length::Kind::Px) size.setWidth(s.width.value);
        if (s.height.kind == Length::Kind::Px) size.setHeight(s.height.value);
        // The minimum is applied last and so beats a smaller maximum: max 100 with min 120 gives
        // 120. Lengths of other kinds are skipped, because no parent size is known here to resolve
        // them against.
        const auto limit = [](double v, const Length& lo, const Length& hi) {
            if (hi.kind == Length::Kind::Px) v = std::min(v, static_cast<double>(hi.value));
            if (lo.kind == Length::Kind::Px) v = std::max(v, static_cast<double>(lo.value));
            return v;
        };
        size.setWidth(limit(size.width(), s.min_width, s.max_width));
        size.setHeight(limit(size.height(), s.min_height, s.max_height));
        return size;
    }

    QSizeF outer_size(const ElementNode& n, const ResolvedText& inherited,
                      std::optional<float> avail = std::nullopt) {
        const QSizeF s = own_size(n, inherited, avail);
        return {s.width() + n.style.margin.horizontal(), s.height() + n.style.margin.vertical()};
    }

    // Builds the node for an element whose border box is already decided; nothing in here changes
    // the size of that box. sealed says that the box does not follow from the element's content,
    // and it is passed on because the children's own seals depend on it.
    LayoutNode place(const ElementNode& n, const QRectF& box, const ResolvedText& inherited,
                     bool sealed) {
        LayoutNode node;
        node.element = &n;
        node.bounds = box;
        node.sealed = sealed;
        node.text = inherited.inherit(n.style.text);
        const Style& s = n.style;
        if (n.kind == ElementNode::Kind::Text && n.wrapped) {
            const QRectF content = inner(box, s, true);
            // The shared layout gets the content box's corner as its origin, in the same
            // coordinates as the node bounds. This makes place more than a computation: laying out
            // an element again overwrites what its text handlers see.
            n.wrapped->set(
                shape_wrapped(n, node.text),
                n.runs.empty() ? std::vector<TextRun>{{n.text.size(), node.text.family,
                                                       node.text.weight, node.text.colour}}
                               : n.runs,
                static_cast<float>(content.width()), node.text.line_height, content.topLeft());
        } else if (n.kind == ElementNode::Kind::Text) {
            node.line = shape(n, node.text);
            // The line is shaped in full first and then cut to the content width. Measuring uses
            // the uncut line, so eliding has no influence on the size an element asks for.
            if (s.text_overflow) {
                node.line = elide(node.line, static_cast<float>(inner(box, s, true).width()),
                                  *s.text_overflow);
            }
        }
        std::vector<const ElementNode*> flow;
        std::vector<const ElementNode*> absolute;
        // Source order of each child, in-flow ones first: painting follows the source.
        std::vector<std::size_t> flow_index;
        std::vector<std::size_t> absolute_index;
        for (const auto& c : n.children) {
            const ElementNode& child = actual(*c);
            // A slot without an element gets no node. It is skipped before the index is taken,
            // which keeps the indices contiguous and lets the reordering below fill its vector
            // without holes.
            if (&child == &empty_) continue;
            const std::size_t index = flow.size() + absolute.size();
            if (child.style.position == Position::Absolute) {
                absolute.push_back(&child);
                absolute_index.push_back(index);
            } else {
                flow.push_back(&child);
                flow_index.push_back(index);
            }
        }
        const QRectF content = inner(box, s, true);
        if (s.display == Display::Grid) {
            grid(node, content, flow);
        } else {
            // A block is laid out as a flex column whose children stretch across it unless their
            // align_self says otherwise.
            const bool column = s.display == Display::Block || s.direction == Direction::Column;
            flex_line(node, content, flow, Axis{column});
        }
        // Relative offsets move the placed boxes.
        for (std::size_t i = 0; i < flow.size(); ++i) {
            // flex_line and grid add one node per flow entry in the same order, so index i names
            // the same child in both lists. This holds only until the absolute children are merged
            // in, so the offsets have to come first.
            const Style& cs = flow[i]->style;
            // left takes precedence over right, and right moves the other way: right 10 without a
            // left gives dx -10. The other children keep their places, since they were positioned
            // before this shift.
            const auto dx =
                cs.left.resolve(static_cast<float>(content.width()))
                    .value_or(
                        -cs.right.resolve(static_cast<float>(content.width())).value_or(0.0f));
            const auto dy =
                cs.top.resolve(static_cast<float>(content.height()))
                    .value_or(
                        -cs.bottom.resolve(static_cast<float>(content.height())).value_or(0.0f));
            if (dx != 0.0f || dy != 0.0f) translate(node.children[i], dx, dy);
        }
        // Absolute children resolve insets and percentages against the padding box, while the
        // content box supplies the position they take on an axis without insets.
        const QRectF padding_box = inner(box, s, false);
        for (const ElementNode* child : absolute) {
            node.children.push_back(place_absolute(*child, padding_box, content, node.text));
        }
        // Children were placed flow first, absolute last. For a source order of an absolute A and
        // then an in-flow B, the list is B, A with flow_index 1 and absolute_index 0, and this
        // step turns it back into A, B. With one kind alone the order is already right.
        if (!absolute.empty() && !flow.empty()) {
            std::vector<LayoutNode> ordered(node.children.size());
            for (std::size_t i = 0; i < flow.size(); ++i)
                ordered[flow_index[i]] = std::move(node.children[i]);
            for (std::size_t i = 0; i < absolute.size(); ++i) {
                ordered[absolute_index[i]] = std::move(node.children[flow.size() + i]);
            }
            node.children = std::move(ordered);
        }
        return node;
    }

    // Sizes and positions a box against its containing block cb. An explicit size comes first,
    // then the space between two opposite insets, then the content. Width is settled before height
    // because wrapped text needs a width to know its height.
    LayoutNode place_absolute(const ElementNode& n, const QRectF& cb, const QRectF& static_pos,
                              const ResolvedText& t) {
        const Style& s = n.style;
        const auto cw = static_cast<float>(cb.width());
        const auto ch = static_cast<float>(cb.height());
        const auto l = s.left.resolve(cw);
        const auto r = s.right.resolve(cw);
        const auto tp = s.top.resolve(ch);
        const auto b = s.bottom.resolve(ch);
        float w = s.width.resolve(cw).value_or(-1.0f);
        if (w < 0 && l && r) w = cw - *l - *r - s.margin.horizontal();
        // A known width is passed on so that wrapped text breaks at it; without one the text is
        // measured at its natural width.
        const QSizeF content =
            content_size(n, t, w >= 0 ? std::optional<float>(std::max(w, 0.0f)) : std::nullopt);
        if (w < 0) w = static_cast<float>(content.width());
        float h = s.height.resolve(ch).value_or(-1.0f);
        if (h < 0) {
            h = tp && b ? ch - *tp - *b - s.margin.vertical()
                        : static_cast<float>(content.height());
        }
        // Limits have to be applied before the position is worked out, because a box held by its
        // right or bottom edge is placed using its final size.
        w = clamp_len(w, s.min_width.resolve(cw).value_or(0.0f),
                      s.max_width.resolve(cw).value_or(kInf));
        h = clamp_len(h, s.min_height.resolve(ch).value_or(0.0f),
                      s.max_height.resolve(ch).value_or(kInf));
        w = std::max(w, 0.0f);
        h = std::max(h, 0.0f);
        // With a right inset alone the box is measured back from the far edge: right 10 and width
        // 50 in a block ending at 200 give x 140. If both insets are set, left decides the
        // position.
        double x = static_pos.x() + s.margin.left;
        if (l) {
            x = cb.x() + *l + s.margin.left;
        } else if (r) {
            x = cb.right() - *r - s.margin.right - w;
        }
        double y = static_pos.y() + s.margin.top;
        if (tp) {
            y = cb.y() + *tp + s.margin.top;
        } else if (b) {
            y = cb.bottom() - *b - s.margin.bottom - h;
        }
        // Absolute boxes count in no content size: only their own size can
        // depend on their content.
        return place(n, QRectF(x, y, w, h), t, absolute_size_given(s));
    }

    // Places items along one line, without wrapping to a second one. Main sizes come first, by
    // growing or shrinking from the basis; then cross sizes, which may need the final main size;
    // then positions. Items are added to node.children in the order given, which place relies on.
    void flex_line(LayoutNode& node, const QRectF& content,
                   const std::vector<const ElementNode*>& items, Axis axis) {
        if (items.empty()) return;
        const Style& ps = node.element->style;
        const ResolvedText& t = node.text;
        const float main_size = axis.main(content.size());
        const float cross_size = axis.cross(content.size());
        const float gap = axis.column ? ps.gap_y : ps.gap_x;

        struct Item {
            const ElementNode* e;
            // basis is the size before limits and stays fixed, while main is the current result:
            // it starts as the clamped basis and is final once the item is frozen.
            float basis, min, max, main, cross;
            bool frozen = false;
            // Whether the item's box and the line's other boxes follow from
            // its style alone (see LayoutNode::sealed).
            bool given = true;
            // The automatic minimum (its content, at most `specified`) is
            // the only part the content gives; it binds in no round that
            // leaves the item below `specified`.
            std::optional<float> content_min_below = std::nullopt;
        };
        std::vector<Item> list;
        list.reserve(items.size());
        float margins = 0;
        for (const ElementNode* e : items) {
            const Style& s = e->style;
            std::optional<float> avail;
            // Items in a column know the width their text may fill before the line is solved.
            // Items in a row do not, so they are measured at their natural width here.
            if (axis.column) {
                avail = s.width.resolve(cross_size);
                if (!avail) avail = std::max(0.0f, cross_size - s.margin.horizontal());
            }
            const QSizeF content_sz = content_size(*e, t, avail);
            const float content_main = axis.main(content_sz);
            const auto specified = axis.main_len(s).resolve(main_size);
            // The starting size is the flex basis if it resolves, then the width or height along
            // the line, then the content.
            float basis =
                s.flex_basis.resolve(main_size).value_or(specified.value_or(content_main));
            // Without an explicit minimum an item does not shrink below its content, unless it
            // hides overflow along the line. A specified size caps that minimum: content 120 with
            // width 80 gives 80.
            float lo = 0;
            if (const Length& min_len = axis.min_main(s); !min_len.is_auto()) {
                lo = min_len.resolve(main_size).value_or(0.0f);
            } else if (!axis.main_hidden(s)) {
                lo = std::min(content_main, specified.value_or(kInf));
            }
            const auto max_len = axis.max_main(s).resolve(main_size);
            // Raising the maximum to the minimum keeps the limits in order, so the minimum wins
            // here too.
            const float hi = std::max(lo, max_len.value_or(kInf));
            basis = std::max(basis, 0.0f);
            list.push_back({e, basis, lo, hi, clamp_len(basis, lo, hi), 0});
            Item& added = list.back();
            const bool basis_given = s.flex_basis.resolve(main_size) || specified;
            const bool content_min = axis.min_main(s).is_auto() && !axis.main_hidden(s);
            added.given = basis_given;
            if (content_min) {
                // A content minimum of at most `specified` leaves the
                // starting size (`basis`, at least `specified`) and `hi` alone.
                added.given = added.given && specified && basis >= *specified &&
                              (!max_len || *max_len >= *specified);
                if (added.given) added.content_min_below = *specified;
            }
            margins += axis.margin_start(s) + axis.margin_end(s);
        }
        // The early return for an empty line matters here: the size is unsigned, and subtracting 1
        // from 0 would wrap around.
        const float gaps = gap * static_cast<float>(list.size() - 1);
        float hypothetical = 0;
        for (const auto& it : list) hypothetical += it.main;
        // The direction is decided once, from the clamped sizes, and holds for all rounds. An
        // exact fit counts as shrinking, with nothing to take away.
        const bool growing = main_size - margins - gaps - hypothetical > 0;
        for (auto& it : list) {
            const float factor = growing ? it.e->style.flex_grow : it.e->style.flex_shrink;
            // Items that cannot flex stay at their clamped size from the start. So do those whose
            // limit already moved them against the line's direction, such as a basis of 100 held
            // to 60 by a maximum while the line grows.
            if (factor <= 0 || (growing && it.basis > it.main) ||
                (!growing && it.basis < it.main)) {
                it.frozen = true;
            }
        }
        // A round either settles the line or freezes at least one item, so this many rounds are
        // enough; the bound also guarantees an end should rounding get in the way.
        for (std::size_t round = 0; round <= list.size(); ++round) {
            float fixed = 0;
            float flexible = 0;
            float factors = 0;
            for (const auto& it : list) {
                if (it.frozen) {
                    fixed += it.main;
                } else {
                    flexible += it.basis;
                    // Shrinking is weighted by the basis, so large items give up more than small
                    // ones.
                    factors += growing ? it.e->style.flex_grow : it.e->style.flex_shrink * it.basis;
                }
            }
            if (factors <= 0) break;
            float free = main_size - margins - gaps - fixed - flexible;
            if (growing) {
                float sum = 0;
                for (const auto& it : list) {
                    if (!it.frozen) sum += it.e->style.flex_grow;
                }
                // Grow factors adding up to less than 1 hand out just that part of the space: a
                // single item with grow 0.5 and basis 0 in a line of 200 becomes 100, not 200.
                if (sum < 1) free *= sum;
            }
            float violation = 0;
            std::vector<float> targets(list.size(), 0);
            for (std::size_t i = 0; i < list.size(); ++i) {
                auto& it = list[i];
                if (it.frozen) continue;
                const float share =
                    growing ? it.e->style.flex_grow : it.e->style.flex_shrink * it.basis;
                // For shrinking, bases 100 and 50 with shrink 1 in a line of 100 give free -50 and
                // factors 150, so the items come to about 66.7 and 33.3 when no minimum stops
                // them.
                const float target = it.basis + free * share / factors;
                const float clamped = clamp_len(target, it.min, it.max);
                targets[i] = clamped;
                // The sign tells which limits cost more. Two items with basis 0 and grow 1 in 300
                // aim for 150; if the first has a maximum of 100 the sum is -50, so it is frozen
                // at 100 and the next round gives the second 200.
                violation += clamped - target;
            }
            // Settle everything when nothing was clamped; otherwise freeze the items
            // clamped in the direction of the total violation and go again.
            for (std::size_t i = 0; i < list.size(); ++i) {
                auto& it = list[i];
                if (it.frozen) continue;
                // At a specified 100 with content 80, a target of 90 is not held up by the content
                // now, but content of 95 would hold it. The size therefore counts as dependent on
                // content as soon as a round takes it below the specified size.
                if (const auto below = it.content_min_below) {
                    const bool settled = std::abs(violation) < 1e-4f;
                    if (!(targets[i] > *below || (targets[i] >= *below && settled))) {
                        it.given = false;
                    }
                }
                it.main = targets[i];
                if (std::abs(violation) < 1e-4f) {
                    it.frozen = true;
                } else if (violation > 0 && targets[i] <= it.min) {
                    it.frozen = true;
                } else if (violation < 0 && targets[i] >= it.max) {
                    it.frozen = true;
                }
            }
        }

        float used = margins + gaps;
        for (auto& it : list) {
            used += it.main;
            const Style& s = it.e->style;
            // The item's own alignment comes before the parent's, and a block parent stretches
            // whatever its align_items says.
            const Align align = s.align_self.value_or(
                ps.display == Display::Block ? Align::Stretch : ps.align_items);
            const float cross_margins = axis.cross_margin_start(s) + axis.cross_margin_end(s);
            const float lo = axis.min_cross(s).resolve(cross_size).value_or(0.0f);
            const float hi = axis.max_cross(s).resolve(cross_size).value_or(kInf);
            if (const auto specified = axis.cross_len(s).resolve(cross_size)) {
                it.cross = *specified;
            } else if (align == Align::Stretch) {
                it.cross = cross_size - cross_margins;
            } else {
                it.given = false;
                // In a row the item's final main size is the width its text wraps at, so this
                // height can be measured only after the flexible sizes are settled. A cross size
                // taken from the content also means the item cannot be sealed.
                it.cross = axis.cross(content_size(
                    *it.e, t, axis.column ? std::optional<float>() : std::optional(it.main)));
            }
            it.cross = std::max(0.0f, clamp_len(it.cross, lo, hi));
        }
        const float leftover = main_size - used;
        float cursor = 0;
        float between = gap;
        switch (ps.justify) {
            case Justify::Start:
                break;
            case Justify::Center:
                // leftover is negative when the items overflow, and then centring lets them stick
                // out equally at both ends.
                cursor = leftover / 2;
                break;
            case Justify::End:
                cursor = leftover;
                break;
            case Justify::SpaceBetween:
                // A single item has no gap to widen and stays at the start, as does a line that
                // overflows. Three items with 60 left over get 30 more in both gaps.
                if (list.size() > 1 && leftover > 0) {
                    between += leftover / static_cast<float>(list.size() - 1);
                }
                break;
        }
        const double main_origin = axis.column ? content.y() : content.x();
        const double cross_origin = axis.column ? content.x() : content.y();
        for (auto& it : list) {
            const Style& s = it.e->style;
            const Align align = s.align_self.value_or(
                ps.display == Display::Block ? Align::Stretch : ps.align_items);
            cursor += axis.margin_start(s);
            const float cms = axis.cross_margin_start(s);
            const float cme = axis.cross_margin_end(s);
            // Start and stretch both keep this position, just after the leading cross margin.
            float cross_pos = cms;
            if (align == Align::Center) {
                cross_pos = cms + (cross_size - cms - cme - it.cross) / 2;
            } else if (align == Align::End) {
                cross_pos = cross_size - cme - it.cross;
            }
            const double m = main_origin + cursor;
            const double c = cross_origin + cross_pos;
            const QRectF box =
                axis.column ? QRectF(c, m, it.cross, it.main) : QRectF(m, c, it.main, it.cross);
            // Its content reaches the parent's size unless the parent's
            // size is sealed or the item's own size is fixed.
            const bool sealed = it.given && (node.sealed || fixed_own_size(s));
            node.children.push_back(place(*it.e, box, t, sealed));
            // The margins at both ends of an item are added to the gap; neighbouring margins do
            // not collapse into one.
            cursor += it.main + axis.margin_end(s) + between;
        }
    }

    // Fills equal columns row by row in the order of the items. Column width comes from the
    // content box alone, while a row is as high as its tallest cell including margins, so the
    // heights are measured before that row's cells are placed.
    void grid(LayoutNode& node, const QRectF& content,
              const std::vector<const ElementNode*>& items) {
        const Style& ps = node.element->style;
        const ResolvedText& t = node.text;
        const std::size_t cols = static_cast<std::size_t>(std::max(ps.grid_columns, 1));
        // A content width of 320 with three columns and a gap of 10 gives (320 - 20) / 3 = 100 per
        // column. Columns left without items still take their share.
        const double col_w = (content.width() - ps.gap_x * static_cast<double>(cols - 1)) /
                             static_cast<double>(cols);
        double y = content.y();
        for (std::size_t start = 0; start < items.size(); start += cols) {
            const std::size_t end = std::min(items.size(), start + cols);
            double row_h = 0;
            for (std::size_t i = start; i < end; ++i)
                row_h = std::max(row_h,
                                 outer_size(*items[i], t,
                                            static_cast<float>(std::max(
                                                0.0, col_w - items[i]->style.margin.horizontal())))
                                     .height());
            for (std::size_t i = start; i < end; ++i) {
                const Style& s = items[i]->style;
                const double x = content.x() + static_cast<double>(i - start) * (col_w + ps.gap_x);
                // An automatic width fills the column less the margins, while an explicit one is
                // used as it is, with the left margin still moving the cell in.
                const double w = s.width.resolve(static_cast<float>(col_w))
                                     .value_or(static_cast<float>(col_w - s.margin.horizontal()));
                const double h = s.height.resolve(static_cast<float>(row_h))
                                     .value_or(static_cast<float>(row_h - s.margin.vertical()));
                // Rows take their cells' measured heights.
                node.children.push_back(place(*items[i],
                                              QRectF(x + s.margin.left, y + s.margin.top, w, h), t,
                                              fixed_own_size(s)));
            }
            y += row_h + ps.gap_y;
        }
    }

  private:
    TextSystem& text_;
    const SlotResolver& resolve_;
    ElementNode empty_;
    std::map<std::pair<const ElementNode*, float>, QSizeF> content_cache_;
};

}  // namespace

// Lays out a whole tree. The root is treated as an absolute box in the viewport, so without a size
// or insets of its own it takes the size of its content instead of filling the viewport.
LayoutNode layout_tree(const ElementNode& root, const QRectF& viewport, const ResolvedText& base,
                       TextSystem& text, const SlotResolver& resolve) {
    Layouter layouter(text, resolve);
    const ElementNode& actual = layouter.actual(root);
    return layouter.place_absolute(actual, viewport, viewport, base);
}

// Lays out one element again inside a box that is already known. The box is taken as sealed, so
// the caller has to make sure that the new content would not have changed it. inherited is the
// text style from above the element, since place adds the element's own.
LayoutNode layout_subtree(const ElementNode& root, const QRectF& box, const ResolvedText& inherited,
                          TextSystem& text, const SlotResolver& resolve) {
    Layouter layouter(text, resolve);
    return layouter.place(layouter.actual(root), box, inherited, true);
}

// Compares the style fields that a parent's layout reads from a child directly to size and
// position it. Padding, border and text style are left out although they affect the content size,
// so equal results here keep a box in place only if its size does not follow its content. A field
// that flex_line, grid or place_absolute starts to read from a child belongs in this list.
bool same_box_style(const Style& a, const Style& b) {
    const auto same_edges = [](const Edges& x, const Edges& y) {
        return x.top == y.top && x.right == y.right && x.bottom == y.bottom && x.left == y.left;
    };
    return a.position == b.position && a.top == b.top && a.right == b.right &&
           a.bottom == b.bottom && a.left == b.left && a.width == b.width && a.height == b.height &&
           a.min_width == b.min_width && a.min_height == b.min_height &&
           a.max_width == b.max_width && a.max_height == b.max_height &&
           same_edges(a.margin, b.margin) && a.flex_grow == b.flex_grow &&
           a.flex_shrink == b.flex_shrink && a.flex_basis == b.flex_basis &&
           a.align_self == b.align_self && a.overflow_x_hidden == b.overflow_x_hidden &&
           a.overflow_y_hidden == b.overflow_y_hidden;
}

}  // namespace zm_ui::draw
