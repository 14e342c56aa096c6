#include "zm_ui/draw/canvas.h"

#include <QApplication>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "draw/damage.h"
#include "draw/split_paint.h"
#include "zm_ui/draw/rich_text.h"

namespace zm_ui::draw {

namespace {

QRect input_rect(const QRectF& r) {
    const int x = static_cast<int>(std::lround(r.x()));
    const int y = static_cast<int>(std::lround(r.y()));
    return {x, y, static_cast<int>(std::lround(r.right())) - x,
            static_cast<int>(std::lround(r.bottom())) - y};
}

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

// Keeps a tooltip this far from the window's edges.
constexpr double kTooltipEdge = 4.0;

// How far `box` must move to lie within `area` less `margin` on each side;
// a box too large for it keeps its left or top edge at the margin.
QPointF inside_shift(const QRectF& box, const QRectF& area, double margin) {
    const auto axis = [margin](double lo, double hi, double area_lo, double area_hi) {
        double d = std::min(0.0, area_hi - margin - hi);
        if (lo + d < area_lo + margin) d = area_lo + margin - lo;
        return d;
    };
    return {axis(box.left(), box.right(), area.left(), area.right()),
            axis(box.top(), box.bottom(), area.top(), area.bottom())};
}

// A node's visit by a split frame's painting: leaving it moves the walk on
// from the moving layer, on every way out of paint_node.
class SplitVisit {
  public:
    SplitVisit(SplitPaint& split, const LayoutNode& node)
        : split_(split), node_(node), entered_(split.enter(node)) {}
    ~SplitVisit() { split_.leave(node_); }
    SplitVisit(const SplitVisit&) = delete;
    SplitVisit& operator=(const SplitVisit&) = delete;
    bool entered() const { return entered_; }

  private:
    SplitPaint& split_;
    const LayoutNode& node_;
    bool entered_;
};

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

}  // namespace

Canvas::Canvas(TimeSource& time, QWidget* parent)
    : QWidget(parent), time_(&time), split_(std::make_unique<SplitPaint>()) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    if (qApp) qApp->installEventFilter(this);
}

Canvas::~Canvas() {
    if (qApp) qApp->removeEventFilter(this);
    for (auto* input : inputs_) input->canvas_ = nullptr;
    tooltip_.reset();
    trees_.clear();
    tooltip_tree_.reset();
}

void Canvas::set_layers(std::vector<View*> layers) {
    layers_.clear();
    for (View* v : layers) layers_.emplace_back(v);
    for (View* v : layers) {
        if (v) v->canvas_ = this;
    }
    scene_stale_ = true;
    schedule_frame();
}

Instant Canvas::now() const {
    return in_frame_ ? frame_now_ : time_->now();
}

void Canvas::set_asset_source(AssetSource source) {
    resources_.assets.set_source(std::move(source));
    scene_stale_ = true;
    schedule_frame();
}

void Canvas::set_base_text(const ResolvedText& text) {
    base_text_ = text;
    for (auto& layer : layers_) {
        if (layer) layer->dirty_ = true;
    }
    scene_stale_ = true;
    schedule_frame();
}

void Canvas::schedule_frame() {
    if (frame_posted_) return;
    frame_posted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            frame_posted_ = false;
            draw_frame();
        },
        Qt::QueuedConnection);
}

void Canvas::request_animation_frame() {
    if (View* v = current_view()) {
        v->frame_requested_ = true;
        frame_requesters_.emplace_back(v);
    }
    if (in_frame_) {
        animation_wanted_ = true;  // armed when the frame is done
    } else {
        arm_animation_frame();
    }
}

void Canvas::arm_animation_frame() {
    if (animation_timer_.armed()) return;
    animation_timer_ = time_->call_at(last_frame_ + kFrameInterval, [this] {
        animation_timer_ = {};
        draw_frame();
    });
}

std::string Canvas::state_key(std::string_view id, const char* type) {
    std::string key(id);
    key.push_back('\0');
    key.append(type);
    return key;
}

void Canvas::touch_state(const std::string& key) {
    if (View* v = current_view()) {
        v->state_keys_.push_back(key);
    } else if (in_frame_) {
        live_keys_.insert(key);
    }
}

bool Canvas::has_element_state(std::string_view id) const {
    const std::string prefix = std::string(id) + '\0';
    return std::any_of(states_.begin(), states_.end(),
                       [&](const auto& kv) { return kv.first.starts_with(prefix); });
}

std::optional<QRectF> Canvas::bounds_of(std::string_view id) const {
    const auto it = ids_.find(std::string(id));
    if (it == ids_.end()) return std::nullopt;
    return shown_bounds(it->second);
}

bool Canvas::is_hovered(std::string_view id) const {
    return hovered_.contains(std::string(id));
}

QPointF Canvas::box_offset(int box) const {
    QPointF sum;
    // Bounded by the table: a box's parent always comes before it.
    for (int b = box; b >= 0 && static_cast<std::size_t>(b) < scroll_boxes_.size();
         b = scroll_boxes_[static_cast<std::size_t>(b)].parent) {
        sum += scroll_boxes_[static_cast<std::size_t>(b)].node->element->style.scroll->offset();
    }
    return sum;
}

QPointF Canvas::shift_of(const LayoutNode* node) const {
    const auto it = node_box_.find(node);
    return it == node_box_.end() ? QPointF() : box_offset(it->second);
}

QRectF Canvas::shown_bounds(const LayoutNode* node) const {
    return node->bounds.translated(shift_of(node));
}

QRegion Canvas::scroll_damage() const {
    QRegion out;
    for (const ScrollBox& box : scroll_boxes_) {
        const ScrollHandle* handle = box.node->element->style.scroll.get();
        const auto it = painted_offsets_.find(handle);
        if (it != painted_offsets_.end() && it->second == handle->offset()) continue;
        const QRect shown = box.visible.translated(box_offset(box.parent)).toAlignedRect() & rect();
        if (!shown.isEmpty()) out += shown;
    }
    return out;
}

std::vector<std::string> Canvas::rendered_ids() const {
    std::vector<std::string> out;
    out.reserve(ids_.size());
    for (const auto& [id, node] : ids_) out.push_back(id);
    std::sort(out.begin(), out.end());
    return out;
}

void Canvas::draw_frame() {
    if (in_frame_) return;
    if (!isVisible()) {
        pending_until_shown_ = true;
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize device = QSize(static_cast<int>(std::lround(width() * dpr)),
                               static_cast<int>(std::lround(height() * dpr)))
                             .expandedTo(QSize(1, 1));
    // The scene image is reused while the size holds.
    if (scene_.size() != device || scene_.devicePixelRatio() != dpr) {
        scene_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
        scene_.setDevicePixelRatio(dpr);
        scene_stale_ = true;
    }
    // The last frame's layout, and the outputs its nodes point into, stay
    // alive until the new layout has been compared with it.
    const auto outputs_before = frame_outputs_;
    // Layers kept by this frame are moved out of `before` (and not compared).
    std::vector<LayoutNode> before = std::move(trees_);
    std::optional<LayoutNode> tip_before = std::move(tooltip_tree_);
    trees_.clear();
    tooltip_tree_.reset();

    prepare_frame(&before);
    const QRegion live_damage = resolve_live_colours();
    const QRect whole(0, 0, width(), height());
    QRegion damage;
    // The moving layer's own damage, kept apart from the rest.
    QRegion moving;
    if (scene_stale_) {
        damage = whole;
    } else {
        const InputUnchanged input_unchanged = [this](const TextInput* input) {
            return live_input(input) && !input->look_changed_;
        };
        const bool all_kept =
            !layer_kept_.empty() &&
            std::all_of(layer_kept_.begin(), layer_kept_.end(), [](bool kept) { return kept; });
        if (all_kept) {
            // The trees were moved over whole: nothing of the layers changed.
        } else if (before.size() != trees_.size()) {
            // Other layers: none was kept.
            damage = frame_damage(before, trees_, input_unchanged, &moving);
        } else {
            for (std::size_t i = 0; i < trees_.size(); ++i) {
                if (layer_kept_[i]) continue;
                damage += frame_damage(std::span(&before[i], 1), std::span(&trees_[i], 1),
                                       input_unchanged, &moving);
            }
        }
        damage += live_damage;
        damage += scroll_damage();
        const auto as_span = [](const std::optional<LayoutNode>& tip) {
            return tip ? std::span<const LayoutNode>(&*tip, 1) : std::span<const LayoutNode>();
        };
        damage += frame_damage(as_span(tip_before), as_span(tooltip_tree_));
        damage &= whole;
        moving &= whole;
    }
    scene_stale_ = false;
    if (split_->layer() != nullptr) {
        damage = paint_split(std::move(damage), moving);
    } else {
        // Nothing moves on its own: no pictures are kept.
        split_->drop_pictures();
        damage += moving;
        if (!damage.isEmpty()) {
            QPainter painter(&scene_);
            painter.setClipRegion(damage);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& r : damage) painter.fillRect(r, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            paint_clip_ = &damage;
            paint_frame(painter, static_cast<float>(dpr));
            paint_clip_ = nullptr;
        }
    }
    end_frame();
    last_damage_ = damage;
    if (!damage.isEmpty()) update(damage);
    finish_frame();
}

QImage Canvas::render_image(qreal scale) {
    QImage image(QSize(static_cast<int>(std::lround(width() * scale)),
                       static_cast<int>(std::lround(height() * scale)))
                     .expandedTo(QSize(1, 1)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (in_frame_) return image;
    {
        QPainter painter(&image);
        run_frame(painter, static_cast<float>(scale));
    }
    // The scene did not get this frame.
    scene_stale_ = true;
    finish_frame();
    return image;
}

void Canvas::run_frame(QPainter& painter, float scale) {
    prepare_frame();
    resolve_live_colours();
    paint_frame(painter, scale);
    end_frame();
}

void Canvas::prepare_frame(std::vector<LayoutNode>* previous) {
    in_frame_ = true;
    ++frame_no_;
    frame_now_ = time_->now();
    live_keys_.clear();
    frame_outputs_.clear();

    for (auto& layer : layers_) {
        if (layer) resolve(*layer);
    }
    if (tooltip_ && tooltip_->view) resolve(*tooltip_->view);

    trees_.clear();
    tooltip_tree_.reset();
    const QRectF viewport(0, 0, width(), height());
    const SlotResolver resolve_slot = [](const ElementNode& slot) -> const ElementNode* {
        return slot.view ? slot.view->output_.get() : nullptr;
    };
    std::vector<View*> shown;
    std::vector<LayerInputs> inputs;
    for (auto& layer : layers_) {
        if (!layer || !layer->output_) continue;
        shown.push_back(layer);
        inputs.push_back({layer_outputs(*layer), viewport});
    }
    // The same outputs in the same place lay out the same: such a layer keeps
    // its tree (only while the layers stay the same ones).
    const bool comparable =
        previous && previous->size() == shown.size() && layer_inputs_.size() == shown.size();
    layer_kept_.assign(shown.size(), false);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        layer_kept_[i] = comparable && layer_inputs_[i] == inputs[i];
    }
    layer_inputs_ = std::move(inputs);
    const bool all_kept = comparable && std::all_of(layer_kept_.begin(), layer_kept_.end(),
                                                    [](bool kept) { return kept; });
    if (all_kept) {
        // Moving the whole vector leaves every node where it was: the last
        // frame's index still holds.
        trees_ = std::move(*previous);
    } else {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (layer_kept_[i]) {
                trees_.push_back(std::move((*previous)[i]));
                continue;
            }
            trees_.push_back(layout_tree(*shown[i]->output_, viewport, base_text_, resources_.text,
                                         resolve_slot));
            ++layer_layouts_;
        }
    }
    if (tooltip_ && tooltip_->view && tooltip_->view->output_) {
        const auto lay_tooltip = [&](QPointF at) {
            Element anchor = div();
            anchor.absolute()
                .left(px(static_cast<float>(at.x())))
                .top(px(static_cast<float>(at.y())))
                .child(view_slot(*tooltip_->view));
            frame_outputs_.push_back(anchor.node());
            return layout_tree(*anchor.node(), viewport, base_text_, resources_.text, resolve_slot);
        };
        tooltip_tree_ = lay_tooltip(tooltip_->position);
        // Near the right or bottom edge the tooltip is moved back inside the
        // window rather than cut at its edge.
        if (!tooltip_tree_->children.empty()) {
            const QPointF shift =
                inside_shift(tooltip_tree_->children.front().bounds, viewport, kTooltipEdge);
            if (!shift.isNull()) tooltip_tree_ = lay_tooltip(tooltip_->position + shift);
        }
    }

    if (!all_kept) index_frame();
    place_inputs();
}

std::vector<const ElementNode*> Canvas::layer_outputs(const View& layer) const {
    std::vector<const ElementNode*> out{layer.output_.get()};
    std::vector<const View*> views{&layer};
    // Bounded: views may show each other.
    for (std::size_t i = 0; i < views.size() && i < 4096; ++i) {
        for (const ElementNode* slot : views[i]->slots_) {
            const View* view = slot->view;
            out.push_back(view ? view->output_.get() : nullptr);
            if (view && view->output_) views.push_back(view);
        }
    }
    return out;
}

QRegion Canvas::resolve_live_colours() {
    QRegion out;
    // Only what lies in the window: a long text may hold many live runs.
    const auto add = [&](const LayoutNode& node) {
        const QRect extent =
            painted_extent(node).translated(shift_of(&node)).toAlignedRect() & rect();
        if (!extent.isEmpty()) out += extent;
    };
    for (const LayoutNode* node : live_texts_) {
        if (node->element->wrapped->resolve_live_colours(*this)) add(*node);
    }
    std::unordered_map<const ElementNode*, std::string> keys;
    for (const LayoutNode* node : live_paints_) {
        const ElementNode* e = node->element;
        std::string key = e->live_paint_key(*this);
        const auto last = live_paint_keys_.find(e);
        if (last == live_paint_keys_.end() || last->second != key) add(*node);
        keys.emplace(e, std::move(key));
    }
    live_paint_keys_ = std::move(keys);
    return out;
}

void Canvas::paint_frame(QPainter& painter, float scale) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    PaintCx cx(painter, scale, resources_, this);
    if (paint_clip_) cx.set_base_clip(*paint_clip_);
    for (const auto& tree : trees_) paint_node(cx, tree);
    if (tooltip_tree_) paint_node(cx, *tooltip_tree_);
}

void Canvas::end_frame() {
    painted_offsets_.clear();
    for (const ScrollBox& box : scroll_boxes_) {
        const ScrollHandle* handle = box.node->element->style.scroll.get();
        painted_offsets_[handle] = handle->offset();
    }
    in_frame_ = false;
    last_frame_ = frame_now_;
    ++frames_drawn_;
}

void Canvas::finish_frame() {
    std::erase_if(states_, [this](const auto& kv) { return !live_keys_.contains(kv.first); });
    resources_.text.end_frame();

    bool wants_frame = std::exchange(animation_wanted_, false);
    for (auto& v : frame_requesters_) {
        if (v && v->frame_requested_) {
            v->frame_requested_ = false;
            v->dirty_ = true;
            wants_frame = true;
        }
    }
    frame_requesters_.clear();
    if (wants_frame) arm_animation_frame();
    arm_trim();
    if (mouse_) update_hover(mouse_);
}

void Canvas::resolve(View& view) {
    if (view.frame_seen_ == frame_no_) return;
    view.frame_seen_ = frame_no_;
    view.canvas_ = this;
    if (view.dirty_ || !view.output_) {
        view.dirty_ = false;
        view.state_keys_.clear();
        view_stack_.push_back(&view);
        Element out = view.render(*this);
        view_stack_.pop_back();
        view.output_ = out.node();
        ++view.renders_;
        view.slots_.clear();
        std::vector<const ElementNode*> stack{view.output_.get()};
        while (!stack.empty()) {
            const ElementNode* n = stack.back();
            stack.pop_back();
            if (n->kind == ElementNode::Kind::ViewSlot) {
                view.slots_.push_back(n);
                continue;
            }
            for (const auto& c : n->children) stack.push_back(c.get());
        }
    }
    frame_outputs_.push_back(view.output_);
    live_keys_.insert(view.state_keys_.begin(), view.state_keys_.end());
    // Views shown inside this one.
    for (const ElementNode* slot : view.slots_) {
        if (slot->view) resolve(*slot->view);
    }
}

void Canvas::index_frame() {
    ids_.clear();
    paint_seq_.clear();
    painted_.clear();
    subtree_extent_.clear();
    live_texts_.clear();
    live_paints_.clear();
    scroll_boxes_.clear();
    node_box_.clear();
    window_listeners_.clear();
    std::size_t seq = 0;
    // The first moving layer in painting order and the nodes it lies in.
    std::vector<const LayoutNode*> path;
    const LayoutNode* moving = nullptr;
    std::vector<const LayoutNode*> moving_path;
    std::size_t moving_seq = 0;
    const auto walk = [&](const auto& self, const LayoutNode& n, std::optional<QRectF> clip,
                          int box, std::optional<QRectF> mask) -> QRectF {
        const std::size_t mine = seq++;
        paint_seq_[&n] = mine;
        const ElementNode& e = *n.element;
        if (!e.id.empty()) ids_[e.id] = &n;
        if (box >= 0) node_box_[&n] = box;
        if (!e.window_mouse.empty()) window_listeners_.push_back(&n);
        if (e.wrapped && e.wrapped->has_live_colours()) live_texts_.push_back(&n);
        if (e.kind == ElementNode::Kind::Paint && e.live_paint_key) live_paints_.push_back(&n);
        if (e.moving_layer && moving == nullptr) {
            moving = &n;
            moving_path = path;
            moving_seq = mine;
        }
        QRectF visible = clip ? n.bounds.intersected(*clip) : n.bounds;
        if (paints_something(e) && !visible.isEmpty()) painted_.emplace_back(mine, visible);
        std::optional<QRectF> child_clip = clip;
        if (e.style.overflow_x_hidden || e.style.overflow_y_hidden) {
            child_clip = clip ? n.bounds.intersected(*clip) : n.bounds;
        }
        int child_box = box;
        if (const auto& scroll = e.style.scroll) {
            scroll_boxes_.push_back({&n, box, visible});
            child_box = static_cast<int>(scroll_boxes_.size()) - 1;
            scroll->set_layout(n.bounds, child_rows(n),
                               QPointF(0, content_bottom(n) - n.bounds.bottom()));
        }
        QRectF extent = painted_extent(n);
        // Hit testing skips a subtree whose extent misses the pointer.
        if (e.hit_testable()) extent |= n.bounds;
        // A mask outside a scrolled box does not hold for its moved content.
        const std::optional<QRectF> child_mask =
            e.style.scroll ? std::nullopt : content_mask_of(n, mask);
        path.push_back(&n);
        for (const auto& c : n.children) {
            const QRectF inner = self(self, c, child_clip, child_box, child_mask);
            // A scrolled box's content shows only within the box.
            if (!e.style.scroll) extent |= inner;
        }
        path.pop_back();
        if (e.style.scroll) extent |= n.bounds;
        subtree_extent_[&n] = visible_extent(extent, mask);
        return subtree_extent_[&n];
    };
    for (const auto& tree : trees_) walk(walk, tree, std::nullopt, -1, std::nullopt);
    split_->set_layer(moving, std::move(moving_path), moving_seq);
}

void Canvas::place_inputs() {
    std::unordered_map<const TextInput*, const LayoutNode*> placed;
    const auto find = [&](const auto& self, const LayoutNode& n) -> void {
        if (n.element->kind == ElementNode::Kind::Input && live_input(n.element->input)) {
            placed[n.element->input] = &n;
        }
        for (const auto& c : n.children) self(self, c);
    };
    for (const auto& tree : trees_) find(find, tree);

    for (TextInput* input : inputs_) {
        QLineEdit* edit = input->edit_;
        if (!edit) continue;
        const auto it = placed.find(input);
        if (it == placed.end()) {
            input->covered_ = false;
            input->snapshot_ = {};
            input->look_changed_ = true;
            if (edit->hasFocus()) setFocus(Qt::OtherFocusReason);
            if (edit->isVisible()) edit->hide();
            continue;
        }
        const LayoutNode& node = *it->second;
        const QRect rect = input_rect(node.bounds);
        const std::size_t mine = paint_seq_[&node];
        const bool covered = std::any_of(painted_.begin(), painted_.end(), [&](const auto& p) {
            return p.first > mine && p.second.intersects(node.bounds);
        });
        const bool placed_before = input->placed_frame_ + 1 == frame_no_;
        const bool was_covered = input->covered_;
        input->placed_frame_ = frame_no_;
        if (edit->geometry() != rect) edit->setGeometry(rect);
        input->covered_ = covered;
        if (covered) {
            if (edit->hasFocus()) setFocus(Qt::OtherFocusReason);
            if (edit->isVisible()) edit->hide();
            QImage shot = edit->grab().toImage();
            input->look_changed_ = !placed_before || !was_covered || shot != input->snapshot_;
            input->snapshot_ = std::move(shot);
        } else {
            // The widget shows itself; the scene holds nothing of it.
            input->look_changed_ = !placed_before || was_covered;
            input->snapshot_ = {};
            if (!edit->isVisible()) edit->show();
        }
    }
}

bool Canvas::live_input(const TextInput* input) const {
    return input && std::find(inputs_.begin(), inputs_.end(), input) != inputs_.end();
}

void Canvas::paint_node(PaintCx& cx, const LayoutNode& n) {
    const SplitVisit visit(*split_, n);
    if (!visit.entered()) return;
    // Nothing of this subtree lies in the part painted again.
    if (paint_clip_) {
        const auto it = subtree_extent_.find(&n);
        if (it != subtree_extent_.end() &&
            !paint_clip_->intersects(it->second.translated(paint_offset_).toAlignedRect())) {
            return;
        }
    }
    const ElementNode& e = *n.element;
    const Style& s = e.style;
    QPainter& p = cx.painter();
    // The element's own painting when it lies outside the repainted part.
    const bool outside =
        paint_clip_ &&
        !paint_clip_->intersects(painted_extent(n).translated(paint_offset_).toAlignedRect());
    if (outside || !split_->painting()) {
        p.save();
        if (s.opacity < 1.0f) p.setOpacity(p.opacity() * std::max(0.0f, s.opacity));
        paint_children(cx, n);
        // An element holding the moving layer draws its box under the layer
        // and its border over it.
        if (!outside && split_->painting() && s.border_width > 0.0f) {
            cx.paint_border(n.bounds, s.radii, s.border_width, s.border_colour);
        }
        p.restore();
        return;
    }
    p.save();
    if (s.opacity < 1.0f) p.setOpacity(p.opacity() * std::max(0.0f, s.opacity));

    std::vector<BoxShadow> outer;
    std::vector<BoxShadow> inset;
    for (const auto& sh : s.shadows) (sh.inset ? inset : outer).push_back(sh);
    if (!outer.empty()) cx.paint_shadows(n.bounds, s.radii, outer);
    if (s.background) cx.paint_quad({n.bounds, s.radii, *s.background});
    if (!inset.empty()) cx.paint_shadows(n.bounds, s.radii, inset);

    const double b = s.border_width;
    const QRectF content = n.bounds.adjusted(b + s.padding.left, b + s.padding.top,
                                             -b - s.padding.right, -b - s.padding.bottom);
    switch (e.kind) {
        case ElementNode::Kind::Text:
            if (e.wrapped) {
                e.wrapped->paint(p);
            } else if (n.line) {
                const bool clip = s.text_overflow.has_value();
                if (clip) cx.push_content_mask(n.bounds);
                double x = content.x();
                if (n.text.align == TextAlign::Center) {
                    x += (content.width() - n.line->width()) / 2.0;
                } else if (n.text.align == TextAlign::Right) {
                    x += content.width() - n.line->width();
                }
                cx.paint_line(*n.line, QPointF(x, content.y()), n.text.line_height);
                if (clip) cx.pop_content_mask();
            }
            break;
        case ElementNode::Kind::Paint:
            if (e.paint) e.paint(cx, n.bounds);
            break;
        case ElementNode::Kind::Svg:
            cx.paint_svg(e.asset, n.bounds, e.tint);
            break;
        case ElementNode::Kind::Image:
            cx.paint_asset_image(e.asset, n.bounds);
            break;
        case ElementNode::Kind::Input:
            if (live_input(e.input) && e.input->covered_ && !e.input->snapshot_.isNull()) {
                const QRect r = input_rect(n.bounds);
                cx.paint_image(e.input->snapshot_, QRectF(r));
            }
            break;
        case ElementNode::Kind::Div:
        case ElementNode::Kind::ViewSlot:
            break;
    }

    paint_children(cx, n);
    // The border goes over the children, so a fill reaching under it keeps it
    // visible (over the moving layer when it lies in this element).
    if (s.border_width > 0.0f && split_->painting()) {
        cx.paint_border(n.bounds, s.radii, s.border_width, s.border_colour);
    }
    p.restore();
}

void Canvas::paint_children(PaintCx& cx, const LayoutNode& n) {
    const Style& s = n.element->style;
    const bool clip = s.overflow_x_hidden || s.overflow_y_hidden;
    if (clip) {
        QRectF mask = n.bounds;
        if (!s.overflow_x_hidden) mask.adjust(-1e5, 0, 1e5, 0);
        if (!s.overflow_y_hidden) mask.adjust(0, -1e5, 0, 1e5);
        cx.push_content_mask(mask);
    }
    const QPointF shift = s.scroll ? s.scroll->offset() : QPointF();
    if (!shift.isNull()) {
        cx.push_offset(shift);
        paint_offset_ += shift;
    }
    for (const auto& c : n.children) paint_node(cx, c);
    if (!shift.isNull()) {
        paint_offset_ -= shift;
        cx.pop_offset();
    }
    if (clip) cx.pop_content_mask();
}

void Canvas::paintEvent(QPaintEvent* event) {
    if (scene_.isNull()) return;  // no frame drawn yet: nothing to show
    {
        QPainter painter(this);
        painter.setClipRegion(event->region());
        painter.drawImage(QPointF(0, 0), scene_);
    }
    frame_shown_ = true;
    if (first_frame_) on_first_frame(std::exchange(first_frame_, nullptr));
}

void Canvas::on_first_frame(std::function<void()> callback) {
    if (!frame_shown_) {
        first_frame_ = std::move(callback);
        return;
    }
    // Queued: it runs once this paint has been flushed to the screen.
    QMetaObject::invokeMethod(this, std::move(callback), Qt::QueuedConnection);
}

void Canvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    schedule_frame();
}

void Canvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (pending_until_shown_ || scene_.isNull()) {
        pending_until_shown_ = false;
        schedule_frame();
    }
}

}  // namespace zm_ui::draw
