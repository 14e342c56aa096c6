#include "zm_ui/draw/canvas.h"

#include <QApplication>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "draw/damage.h"
#include "draw/scroll_picture.h"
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

Canvas::ScrollDamage Canvas::scroll_damage() const {
    ScrollDamage out;
    for (const ScrollBox& box : scroll_boxes_) {
        const ScrollHandle* handle = box.node->element->style.scroll.get();
        const auto it = painted_offsets_.find(handle);
        if (it != painted_offsets_.end() && it->second == handle->offset()) continue;
        const QRect shown = box.visible.translated(box_offset(box.parent)).toAlignedRect() & rect();
        if (shown.isEmpty()) continue;
        const auto seq = paint_seq_.find(box.node);
        const bool over = seq != paint_seq_.end() && split_->over_only(seq->second);
        (over ? out.over : out.rest) += shown;
        if (over) out.over_boxes.emplace_back(handle, shown);
        if (box.parent >= 0) out.nested += shown;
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
    // What of the damage may lie in scrolled content.
    QRegion content;
    const QRegion live_damage = resolve_live_colours(&content);
    const QRect whole(0, 0, width(), height());
    QRegion damage;
    // The moving layer's own damage, kept apart from the rest.
    QRegion moving;
    if (scene_stale_) {
        damage = whole;
        content = whole;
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
            damage = frame_damage(before, trees_, input_unchanged, &moving, &content);
        } else {
            for (std::size_t i = 0; i < trees_.size(); ++i) {
                if (layer_kept_[i]) continue;
                damage += frame_damage(std::span(&before[i], 1), std::span(&trees_[i], 1),
                                       input_unchanged, &moving, &content);
            }
        }
        // The views laid out alone, compared alone.
        for (const Relaid& part : relaid_) {
            damage += subtree_damage(part.ancestors, part.before, *part.node, input_unchanged,
                                     &moving, &content);
        }
        damage += live_damage;
        const auto as_span = [](const std::optional<LayoutNode>& tip) {
            return tip ? std::span<const LayoutNode>(&*tip, 1) : std::span<const LayoutNode>();
        };
        damage += frame_damage(as_span(tip_before), as_span(tooltip_tree_));
        damage &= whole;
        moving &= whole;
        content &= whole;
    }
    const ScrollDamage scrolled = scene_stale_ ? ScrollDamage{} : scroll_damage();
    scene_stale_ = false;
    relaid_.clear();
    if (split_->layer() != nullptr) {
        damage = paint_split(std::move(damage), std::move(content), scrolled, moving);
    } else {
        // Nothing moves on its own: no pictures are kept.
        split_->drop_pictures();
        scroll_pictures_.clear();
        damage += scrolled.over;
        damage += scrolled.rest;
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
    // Pictures of boxes gone from the window.
    std::erase_if(scroll_pictures_, [this](const auto& kept) {
        return std::none_of(scroll_boxes_.begin(), scroll_boxes_.end(), [&](const ScrollBox& box) {
            return box.node->element->style.scroll.get() == kept.first;
        });
    });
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
    rerendered_.clear();
    relaid_.clear();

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
    // A layer that changed only by views rendered again whose boxes cannot
    // change lays out those views alone, in their boxes.
    std::vector<Relayout> parts;
    bool in_parts = comparable;
    for (std::size_t i = 0; in_parts && i < shown.size(); ++i) {
        if (layer_kept_[i]) continue;
        in_parts = plan_relayout((*previous)[i], layer_inputs_[i], inputs[i], parts);
    }
    layer_inputs_ = std::move(inputs);
    if (in_parts) {
        // Moving the whole vector leaves every node where it was: the last
        // frame's index still holds but for the subtrees laid out again.
        trees_ = std::move(*previous);
        for (const Relayout& part : parts) relayout(part);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (layer_kept_[i]) continue;
            layer_kept_[i] = true;
            ++layer_layouts_;
        }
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

    if (!in_parts || !index_relaid()) index_frame();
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

QRegion Canvas::resolve_live_colours(QRegion* in_content) {
    QRegion out;
    // Only what lies in the window: a long text may hold many live runs.
    const auto add = [&](const LayoutNode& node) {
        const QRect extent =
            painted_extent(node).translated(shift_of(&node)).toAlignedRect() & rect();
        if (extent.isEmpty()) return;
        out += extent;
        if (in_content && node_box_.contains(&node)) *in_content += extent;
    };
    for (const LayoutNode* node : live_texts_) {
        if (node->element->wrapped->resolve_live_colours(*this)) add(*node);
    }
    std::unordered_map<const ElementNode*, std::string> keys;
    std::unordered_map<std::string, std::string> keys_by_id;
    for (const LayoutNode* node : live_paints_) {
        const ElementNode* e = node->element;
        std::string key = e->live_paint_key(*this);
        // A box built again under the same id (its view rendered again) is
        // compared with the one it replaces: where its box or look changed,
        // the layouts' comparison damages it.
        const bool named = !e->id.empty() && !shared_ids_.contains(e->id);
        const std::string* last = nullptr;
        if (const auto it = live_paint_keys_.find(e); it != live_paint_keys_.end()) {
            last = &it->second;
        } else if (const auto by_id = live_paint_keys_by_id_.find(e->id);
                   named && by_id != live_paint_keys_by_id_.end()) {
            last = &by_id->second;
        }
        // An empty key, as a new node's, names no look of its own (a watch).
        if (last ? *last != key : !key.empty()) add(*node);
        if (named) keys_by_id.emplace(e->id, key);
        keys.emplace(e, std::move(key));
    }
    live_paint_keys_by_id_ = std::move(keys_by_id);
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
        const ElementNode* was = view.output_.get();
        view.dirty_ = false;
        view.state_keys_.clear();
        view_stack_.push_back(&view);
        Element out = view.render(*this);
        view_stack_.pop_back();
        view.output_ = out.node();
        if (was) rerendered_.emplace_back(was, view.output_.get());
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

void Canvas::place_inputs() {
    // An input shown twice is placed where it paints last.
    std::unordered_map<const TextInput*, const LayoutNode*> placed;
    for (const LayoutNode* n : input_nodes_) {
        if (!live_input(n->element->input)) continue;
        const auto [it, fresh] = placed.try_emplace(n->element->input, n);
        if (!fresh && paint_seq_[n] > paint_seq_[it->second]) it->second = n;
    }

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
    if (resume_box_ && !resumed_) {
        // The walk starts at a box's content: what is painted before it lies
        // in the backdrop copied back, the borders of the box and of the
        // nodes holding it go over it.
        const bool box = &n == resume_box_;
        if (!box && std::find(resume_path_.begin(), resume_path_.end(), &n) == resume_path_.end()) {
            return;
        }
        p.save();
        if (s.opacity < 1.0f) p.setOpacity(p.opacity() * std::max(0.0f, s.opacity));
        // The box's content is where the walk takes up painting.
        if (box) resumed_ = true;
        paint_children(cx, n);
        if (resumed_ && split_->painting() && s.border_width > 0.0f) {
            cx.paint_border(n.bounds, s.radii, s.border_width, s.border_colour);
        }
        p.restore();
        return;
    }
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
            under_cover_.reset();
        }
        p.restore();
        return;
    }
    p.save();
    if (s.opacity < 1.0f) p.setOpacity(p.opacity() * std::max(0.0f, s.opacity));
    if (watch_under_cover_ && paints_something(e)) under_cover_.reset();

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
            if (watch_under_cover_) under_cover_ = opaque_cover(cx, n);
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
        under_cover_.reset();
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
    if (s.scroll && paint_scroll_pictures_ && paint_scroll_picture(cx, n)) {
        if (clip) cx.pop_content_mask();
        return;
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
    // A canvas that paints its whole widget shows the window's background
    // where no frame has been drawn yet (before the first, beyond the last
    // frame's size), as Qt would under a canvas that does not.
    const QRegion unpainted =
        testAttribute(Qt::WA_OpaquePaintEvent)
            ? event->region() - QRectF(QPointF(0, 0), scene_.deviceIndependentSize()).toRect()
            : QRegion();
    if (!unpainted.isEmpty()) {
        QPainter painter(this);
        for (const QRect& r : unpainted) painter.fillRect(r, palette().window());
    }
    if (scene_.isNull()) return;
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
