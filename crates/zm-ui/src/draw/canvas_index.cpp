// What a frame knows of its layout (ids, painting order, extents, scrolling
// boxes, live texts), and the views laid out alone in the box they had.

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "draw/damage.h"
#include "draw/split_paint.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/rich_text.h"

namespace zm_ui::draw {

namespace {

// Room a view's subtree keeps in the painting order beyond its own numbers,
// so that it can grow when laid out alone.
constexpr std::size_t kSeqRoom = 64;

// The laid-out boxes of a node's children, in source order.
std::vector<QRectF> child_rows(const LayoutNode& node) {
    std::vector<QRectF> rows;
    rows.reserve(node.children.size());
    for (const auto& c : node.children) rows.push_back(c.bounds);
    return rows;
}

// Where a scrolling box's content ends: its lowest child in flow with its
// margin, then the box's own padding and border.
double content_bottom(const LayoutNode& node) {
    const Style& s = node.element->style;
    double bottom = node.bounds.top() + s.border_width + s.padding.top;
    for (const auto& c : node.children) {
        const Style& cs = c.element->style;
        if (cs.position == Position::Absolute) continue;
        bottom = std::max(bottom, c.bounds.bottom() + cs.margin.bottom);
    }
    return bottom + s.padding.bottom + s.border_width;
}

// Where the children of `n` may paint: the content mask painting pushes for
// them (paint_children) within `mask`, the one `n` paints in.
std::optional<QRectF> content_mask_of(const LayoutNode& n, const std::optional<QRectF>& mask) {
    const Style& s = n.element->style;
    if (!s.overflow_x_hidden && !s.overflow_y_hidden) return mask;
    QRectF own = n.bounds;
    if (!s.overflow_x_hidden) own.adjust(-1e5, 0, 1e5, 0);
    if (!s.overflow_y_hidden) own.adjust(0, -1e5, 0, 1e5);
    return mask ? mask->intersected(own) : own;
}

// What of a subtree's painting a mask lets through: a card scrolled out of
// its list's box paints nothing, and a repaint then skips it.
QRectF visible_extent(const QRectF& extent, const std::optional<QRectF>& mask) {
    if (!mask || extent.isEmpty()) return extent;
    const QRectF cut = extent.intersected(*mask);
    return cut.isEmpty() ? QRectF() : cut;
}

// A node's own part of its subtree's extent: what it paints, and its box when
// it takes pointer input.
QRectF own_extent(const LayoutNode& n) {
    QRectF extent = painted_extent(n);
    // Hit testing skips a subtree whose extent misses the pointer.
    if (n.element->hit_testable()) extent |= n.bounds;
    return extent;
}

}  // namespace

// One walk over laid-out nodes: the whole frame, or one subtree laid out
// alone, renumbered within the room its view had.
struct Canvas::IndexWalk {
    std::size_t seq = 0;
    // The views' outputs: a sealed subtree of one keeps room to grow.
    std::unordered_set<const ElementNode*> view_roots;
    // The whole frame: the first moving layer in painting order and the
    // nodes it lies in.
    std::vector<const LayoutNode*> path;
    const LayoutNode* moving = nullptr;
    std::vector<const LayoutNode*> moving_path;
    std::size_t moving_seq = 0;
    // A subtree: its root, and the scrolling boxes it numbers again (it
    // fails on another number of them, on an id held elsewhere and on a
    // moving layer).
    const LayoutNode* part_root = nullptr;
    std::size_t box_at = 0;
    std::size_t box_end = 0;
    bool failed = false;
};

QRectF Canvas::index_node(const LayoutNode& n, std::optional<QRectF> clip, int box,
                          std::optional<QRectF> mask, IndexWalk& walk) {
    if (walk.failed) return {};
    const bool part = walk.part_root != nullptr;
    const std::size_t mine = walk.seq++;
    paint_seq_[&n] = mine;
    const ElementNode& e = *n.element;
    if (!e.id.empty()) {
        const auto [it, fresh] = ids_.try_emplace(e.id, &n);
        if (!fresh) {
            // The last node in painting order holds a shared id.
            it->second = &n;
            shared_ids_.insert(e.id);
            walk.failed = walk.failed || part;
        }
    }
    if (box >= 0) node_box_[&n] = box;
    if (!e.window_mouse.empty()) window_listeners_.push_back(&n);
    if (e.wrapped && e.wrapped->has_live_colours()) live_texts_.push_back(&n);
    if (e.kind == ElementNode::Kind::Paint && e.live_paint_key) live_paints_.push_back(&n);
    if (e.kind == ElementNode::Kind::Input) input_nodes_.push_back(&n);
    if (e.moving_layer) {
        walk.failed = walk.failed || part;
        if (walk.moving == nullptr) {
            walk.moving = &n;
            walk.moving_path = walk.path;
            walk.moving_seq = mine;
        }
    }
    QRectF visible = clip ? n.bounds.intersected(*clip) : n.bounds;
    if (paints_something(e) && !visible.isEmpty()) painted_.emplace_back(mine, visible);
    std::optional<QRectF> child_clip = clip;
    if (e.style.overflow_x_hidden || e.style.overflow_y_hidden) {
        child_clip = clip ? n.bounds.intersected(*clip) : n.bounds;
    }
    int child_box = box;
    if (const auto& scroll = e.style.scroll) {
        const ScrollBox entry{&n, box, visible};
        if (!part) {
            scroll_boxes_.push_back(entry);
            child_box = static_cast<int>(scroll_boxes_.size()) - 1;
        } else if (walk.box_at < walk.box_end) {
            scroll_boxes_[walk.box_at] = entry;
            child_box = static_cast<int>(walk.box_at++);
        } else {
            walk.failed = true;
            return {};
        }
        scroll->set_layout(n.bounds, child_rows(n),
                           QPointF(0, content_bottom(n) - n.bounds.bottom()));
    }
    QRectF extent = own_extent(n);
    // A mask outside a scrolled box does not hold for its moved content.
    const std::optional<QRectF> child_mask =
        e.style.scroll ? std::nullopt : content_mask_of(n, mask);
    if (!part) walk.path.push_back(&n);
    for (const auto& c : n.children) {
        const QRectF inner = index_node(c, child_clip, child_box, child_mask, walk);
        // A scrolled box's content shows only within the box.
        if (!e.style.scroll) extent |= inner;
    }
    if (!part) walk.path.pop_back();
    if (e.style.scroll) extent |= n.bounds;
    const QRectF shown = visible_extent(extent, mask);
    subtree_extent_[&n] = shown;
    if (n.sealed && &n != walk.part_root && walk.view_roots.contains(&e)) {
        walk.seq += (walk.seq - mine) + kSeqRoom;
        seq_end_[&n] = walk.seq;
    }
    return shown;
}

void Canvas::index_frame() {
    ids_.clear();
    shared_ids_.clear();
    paint_seq_.clear();
    seq_end_.clear();
    painted_.clear();
    subtree_extent_.clear();
    live_texts_.clear();
    live_paints_.clear();
    input_nodes_.clear();
    scroll_boxes_.clear();
    node_box_.clear();
    window_listeners_.clear();
    IndexWalk walk;
    for (const auto& output : frame_outputs_) walk.view_roots.insert(output.get());
    for (const auto& tree : trees_) index_node(tree, std::nullopt, -1, std::nullopt, walk);
    split_->set_layer(walk.moving, std::move(walk.moving_path), walk.moving_seq);
}

bool Canvas::index_relaid() {
    if (relaid_.empty()) return true;
    IndexWalk walk;
    for (const auto& output : frame_outputs_) walk.view_roots.insert(output.get());
    for (const Relaid& part : relaid_) {
        const auto first_it = paint_seq_.find(part.node);
        const auto end_it = seq_end_.find(part.node);
        if (first_it == paint_seq_.end() || end_it == seq_end_.end()) return false;
        const std::size_t first = first_it->second;
        const std::size_t end = end_it->second;

        // Forget the last frame's subtree: its root's place now holds the new one.
        const auto numbered_in_part = [&](const LayoutNode* m) {
            const auto it = paint_seq_.find(m);
            return it != paint_seq_.end() && it->second >= first && it->second < end;
        };
        std::erase_if(window_listeners_, numbered_in_part);
        std::erase_if(live_texts_, numbered_in_part);
        std::erase_if(live_paints_, numbered_in_part);
        std::erase_if(input_nodes_, numbered_in_part);
        std::erase_if(painted_, [&](const auto& p) { return p.first >= first && p.first < end; });
        constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
        std::size_t box_first = kNone;
        std::size_t boxes = 0;
        bool forgotten = true;
        const auto forget = [&](const auto& self, const LayoutNode& m,
                                const LayoutNode* at) -> void {
            paint_seq_.erase(at);
            subtree_extent_.erase(at);
            node_box_.erase(at);
            seq_end_.erase(at);
            const ElementNode& e = *m.element;
            if (e.moving_layer) forgotten = false;
            if (!e.id.empty()) {
                const auto it = ids_.find(e.id);
                if (shared_ids_.contains(e.id) || it == ids_.end() || it->second != at) {
                    forgotten = false;
                } else {
                    ids_.erase(it);
                }
            }
            if (e.style.scroll) {
                const auto it = std::find_if(scroll_boxes_.begin(), scroll_boxes_.end(),
                                             [at](const ScrollBox& b) { return b.node == at; });
                const auto index = static_cast<std::size_t>(it - scroll_boxes_.begin());
                if (box_first == kNone) box_first = index;
                // A subtree's boxes follow each other in the table.
                if (it == scroll_boxes_.end() || index != box_first + boxes) forgotten = false;
                ++boxes;
            }
            for (const auto& c : m.children) self(self, c, &c);
        };
        forget(forget, part.before, part.node);
        if (!forgotten) return false;

        // The clip, scrolling box and mask the walk had reached the subtree with.
        std::optional<QRectF> clip;
        int box = -1;
        std::optional<QRectF> mask;
        std::vector<std::optional<QRectF>> masks;
        masks.reserve(part.ancestors.size());
        for (const LayoutNode* a : part.ancestors) {
            masks.push_back(mask);
            const Style& s = a->element->style;
            if (s.overflow_x_hidden || s.overflow_y_hidden) {
                clip = clip ? a->bounds.intersected(*clip) : a->bounds;
            }
            if (s.scroll) {
                const auto it = std::find_if(scroll_boxes_.begin(), scroll_boxes_.end(),
                                             [a](const ScrollBox& b) { return b.node == a; });
                if (it == scroll_boxes_.end()) return false;
                box = static_cast<int>(it - scroll_boxes_.begin());
            }
            mask = s.scroll ? std::nullopt : content_mask_of(*a, mask);
        }

        walk.seq = first;
        walk.part_root = part.node;
        walk.box_at = box_first == kNone ? 0 : box_first;
        walk.box_end = walk.box_at + boxes;
        index_node(*part.node, clip, box, mask, walk);
        if (walk.failed || walk.seq > end || walk.box_at != walk.box_end) return false;
        seq_end_[part.node] = end;

        // The ancestors' extents take the new subtree's.
        for (std::size_t i = part.ancestors.size(); i-- > 0;) {
            const LayoutNode& a = *part.ancestors[i];
            QRectF extent = own_extent(a);
            if (a.element->style.scroll) {
                extent |= a.bounds;
            } else {
                for (const auto& c : a.children) {
                    const auto it = subtree_extent_.find(&c);
                    if (it != subtree_extent_.end()) extent |= it->second;
                }
            }
            subtree_extent_[&a] = visible_extent(extent, masks[i]);
        }
    }
    return true;
}

bool Canvas::plan_relayout(LayoutNode& tree, const LayerInputs& was, const LayerInputs& now,
                           std::vector<Relayout>& plan) const {
    if (was.viewport != now.viewport || was.outputs.size() != now.outputs.size()) return false;
    // The outputs replaced, each by the one of the same view rendered again.
    std::vector<std::pair<const ElementNode*, const ElementNode*>> changed;
    for (std::size_t k = 0; k < was.outputs.size(); ++k) {
        const ElementNode* before = was.outputs[k];
        const ElementNode* after = now.outputs[k];
        if (before == after) continue;
        const std::pair<const ElementNode*, const ElementNode*> swap{before, after};
        if (std::find(rerendered_.begin(), rerendered_.end(), swap) == rerendered_.end()) {
            return false;
        }
        if (std::find(changed.begin(), changed.end(), swap) == changed.end()) {
            changed.push_back(swap);
        }
    }
    if (changed.empty()) return false;
    const auto replaced = [&](const ElementNode* e) {
        return std::find_if(changed.begin(), changed.end(),
                            [e](const auto& c) { return c.first == e; });
    };
    // Each view's subtree in the last frame; a view shown inside another one
    // laid out again goes with it.
    std::vector<const ElementNode*> seen;
    std::vector<Relayout> found;
    std::vector<const LayoutNode*> path;
    bool sealed = true;
    const auto within = [&](const auto& self, const LayoutNode& n) -> void {
        if (replaced(n.element) != changed.end()) seen.push_back(n.element);
        for (const auto& c : n.children) self(self, c);
    };
    const auto find = [&](const auto& self, LayoutNode& n) -> void {
        if (const auto it = replaced(n.element); it != changed.end()) {
            seen.push_back(n.element);
            sealed = sealed && n.sealed && same_box_style(n.element->style, it->second->style);
            found.push_back({&n, path, it->second});
            for (const auto& c : n.children) within(within, c);
            return;
        }
        path.push_back(&n);
        for (auto& c : n.children) {
            if (!sealed) break;
            self(self, c);
        }
        path.pop_back();
    };
    find(find, tree);
    if (!sealed) return false;
    for (const auto& c : changed) {
        if (std::find(seen.begin(), seen.end(), c.first) == seen.end()) return false;
    }
    plan.insert(plan.end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.end()));
    return true;
}

void Canvas::relayout(const Relayout& part) {
    const ResolvedText inherited =
        part.ancestors.empty() ? base_text_ : part.ancestors.back()->text;
    const SlotResolver resolve_slot = [](const ElementNode& slot) -> const ElementNode* {
        return slot.view ? slot.view->output_.get() : nullptr;
    };
    LayoutNode fresh =
        layout_subtree(*part.output, part.node->bounds, inherited, resources_.text, resolve_slot);
    relaid_.push_back({part.ancestors, std::move(*part.node), part.node});
    *part.node = std::move(fresh);
    ++view_layouts_;
}

}  // namespace zm_ui::draw
