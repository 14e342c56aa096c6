#pragma once

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zm_ui/draw/layout.h"
#include "zm_ui/draw/paint_cx.h"
#include "zm_ui/draw/scroll.h"
#include "zm_ui/draw/text_input.h"
#include "zm_ui/draw/time.h"
#include "zm_ui/draw/view.h"

namespace zm_ui::draw {

class ScrollPicture;
class SplitPaint;
enum class SplitPart : std::uint8_t;

// One widget that hosts the element trees of every full-window layer, drawn
// bottom to top. Pointer input is hit-tested from the top layer down: only
// elements with listeners, a cursor, a tooltip or `occlude` take it, so a
// layer that shows nothing there lets it through to the layers below. Keys
// reach the capture listeners of every layer root (and of the elements
// holding the focused input) through an application event filter, before the
// focused input sees them.
//
// A frame renders the views that notified, lays out the layers whose views
// (or the views they show) have new output (only those views, in the boxes
// they had, when their boxes cannot change: LayoutNode::sealed), places the
// text inputs and paints the scene into a cached image; nothing is drawn
// while nothing notifies and no tween runs. Only the part of the scene whose layout changed
// since the last frame is painted again (see frame_damage), with the texts
// and paint boxes whose live colours or keys changed; paint callbacks must
// draw within a few pixels of their element's box. A scene with a moving
// layer keeps what lies under and over it as pictures (SplitPaint), so a
// frame in which only that layer changed paints nothing else.
class Canvas : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::chrono::nanoseconds kFrameInterval{16'666'667};
    // Pictures kept for painting (kept elements, shadows, scaled assets) that
    // no frame used for this long are dropped. A window that drew no frame for
    // as long drops all but its shadows and each asset at its last size, and
    // the pictures under and over its moving layer; the next frame makes
    // again what it paints.
    static constexpr std::chrono::milliseconds kTrimPeriod{1000};

    explicit Canvas(TimeSource& time, QWidget* parent = nullptr);
    ~Canvas() override;

    // The full-window layers, bottom first. The views must outlive the canvas
    // or be removed from it first.
    void set_layers(std::vector<View*> layers);

    TimeSource& time() { return *time_; }
    // The frame's instant while a frame is drawn, else the current instant.
    Instant now() const;
    bool reduce_motion() const { return reduce_motion_; }
    void set_reduce_motion(bool on) { reduce_motion_ = on; }
    void set_asset_source(AssetSource source);
    // The text style at the root of every layer.
    void set_base_text(const ResolvedText& text);

    // Draws a frame soon (after the current event).
    void schedule_frame();
    // Draws the next frame one frame interval after the last; while a view
    // renders, that view is rendered again in that frame.
    void request_animation_frame();
    std::uint64_t frames_drawn() const { return frames_drawn_; }
    // Whether a trim of the kept pictures is still to come (kTrimPeriod).
    bool trim_pending() const { return trim_timer_.armed(); }
    // How many times a layer was laid out (not kept from the last frame), for
    // tests of caching.
    std::uint64_t layer_layouts() const { return layer_layouts_; }
    // How many times a view was laid out alone, in the box it had, in place of
    // its layer (which counts in layer_layouts all the same).
    std::uint64_t view_layouts() const { return view_layouts_; }
    std::uint64_t frame_number() const { return frame_no_; }
    // Runs `callback` once, from the event loop, after the first paint that
    // put a frame on screen has finished (soon, when one already has); the
    // callback may close windows.
    void on_first_frame(std::function<void()> callback);
    // Draws a frame into a new image at `scale` device pixels per logical one.
    QImage render_image(qreal scale);
    // The last frame's scene.
    const QImage& scene() const { return scene_; }
    // Bytes held by the pictures kept under and over the moving layer.
    std::size_t split_picture_bytes() const;
    // The part of the scene the last frame painted (logical pixels).
    const QRegion& last_damage() const { return last_damage_; }

    // State kept for an element id while it renders in consecutive frames;
    // when missing, `init` returns a new T that the canvas then owns.
    template <class T, class Init>
    std::shared_ptr<T> element_state(std::string_view id, Init&& init) {
        const std::string key = state_key(id, typeid(T).name());
        touch_state(key);
        auto& slot = states_[key];
        if (!slot) slot = std::shared_ptr<T>(init());
        return std::static_pointer_cast<T>(slot);
    }
    bool has_element_state(std::string_view id) const;
    std::size_t element_state_count() const { return states_.size(); }
    // The view whose render runs, if any.
    View* current_view() const { return view_stack_.empty() ? nullptr : view_stack_.back(); }

    // Bounds of the element with the id in the last frame (the topmost one
    // when several share it), where it shows: moved by the boxes scrolling it.
    std::optional<QRectF> bounds_of(std::string_view id) const;
    // Whether the pointer is over the element with the id (or over something
    // inside it that takes input).
    bool is_hovered(std::string_view id) const;
    std::vector<std::string> rendered_ids() const;
    PaintResources& resources() { return resources_; }
    TextSystem& text_system() { return resources_.text; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class TextInput;
    friend class View;

    struct Tooltip {
        std::string id;
        TooltipFn build;
        QPointF position;
        TimerHandle timer;
        std::unique_ptr<View> view;
    };
    using Path = std::vector<const LayoutNode*>;
    struct ScrollBox;

    static std::string state_key(std::string_view id, const char* type);
    void touch_state(const std::string& key);
    void draw_frame();
    // A whole frame into `painter`: prepare, paint, end.
    void run_frame(QPainter& painter, float scale);
    // Renders the views, lays out and indexes the layers, places the inputs;
    // a layer whose inputs are unchanged keeps its tree from `previous`.
    void prepare_frame(std::vector<LayoutNode>* previous = nullptr);
    // The outputs a layer's layout is made of: its view's and those of the
    // views it shows, in order.
    std::vector<const ElementNode*> layer_outputs(const View& layer) const;
    // Settles the live text colours and paint keys; where they changed since
    // the last frame (that of nodes in scrolled content also to `in_content`).
    QRegion resolve_live_colours(QRegion* in_content = nullptr);
    void paint_frame(QPainter& painter, float scale);
    // Where scrolling boxes moved since they were last painted.
    struct ScrollDamage {
        // Boxes painted wholly over the moving layer, and the others.
        QRegion over;
        QRegion rest;
        // Boxes held in other scrolling boxes (part of the outer content).
        QRegion nested;
        // Each box painted wholly over the layer, where it shows.
        std::vector<std::pair<const ScrollHandle*, QRect>> over_boxes;
    };
    // The frame's damage painted around the moving layer: `changed` (all but
    // the layer's own damage and the scrolling) into the kept pictures, what
    // scrolled into those it lies in, then the scene composed where any
    // changed; returns what the scene got. `content`: what of `changed` may
    // lie in scrolled content, painted again in the boxes' kept pictures.
    QRegion paint_split(QRegion changed, QRegion content, const ScrollDamage& scrolled,
                        const QRegion& moving);
    // Paints a scrolling box's content as its kept picture (ScrollPicture)
    // after bringing that up to date: false when the box keeps none, and its
    // content is to be painted as usual.
    bool paint_scroll_picture(PaintCx& cx, const LayoutNode& box);
    // Paints the picture over the layer within `area` where a box only
    // scrolled: its kept backdrop copied back, then the walk from the box's
    // content on.
    void paint_from_box(const ScrollBox& box, const QRegion& area);
    // Paints the scene within `area` where a box only scrolled over its kept
    // ground: the ground copied back, then the walk from the box's content on.
    void paint_from_ground(const ScrollBox& box, const QRegion& area);
    // Composes the scene within `area` from the picture under the layer, the
    // layer and the picture over it; with `still`, what lies under the
    // scrolling boxes' content is kept there first (ScrollPicture ground).
    void compose_scene(const QRegion& area, const QRegion* still);
    // Paints `area` with the walk started at the box's content (what lies
    // under that is in place already); false when the walk never reached it.
    bool paint_resumed_at(QPainter& painter, const ScrollBox& box, const QRegion& area);
    // The nodes holding `node`, outermost first.
    Path path_to(const LayoutNode* node) const;
    void paint_part(QPainter& painter, const QRegion& region, SplitPart part);
    void end_frame();
    void resolve(View& view);
    // What a layer's layout is made from.
    struct LayerInputs {
        std::vector<const ElementNode*> outputs;
        QRectF viewport;
        friend bool operator==(const LayerInputs&, const LayerInputs&) = default;
    };
    // A view whose box cannot change, rendered again: its subtree in the last
    // frame's tree of a layer and the output it is laid out from now.
    struct Relayout {
        LayoutNode* node = nullptr;
        std::vector<const LayoutNode*> ancestors;
        const ElementNode* output = nullptr;
    };
    // Where a layer whose inputs changed from `was` to `now` only by views
    // rendered again lays out those views alone; false when it must be laid
    // out whole.
    bool plan_relayout(LayoutNode& tree, const LayerInputs& was, const LayerInputs& now,
                       std::vector<Relayout>& plan) const;
    void relayout(const Relayout& part);
    struct IndexWalk;
    QRectF index_node(const LayoutNode& n, std::optional<QRectF> clip, int box,
                      std::optional<QRectF> mask, IndexWalk& walk);
    void index_frame();
    // Indexes again only the subtrees laid out alone (relaid_); false when
    // the whole frame must be indexed.
    bool index_relaid();
    void place_inputs();
    void paint_node(PaintCx& cx, const LayoutNode& node);
    void paint_children(PaintCx& cx, const LayoutNode& node);
    void paint_tooltip(PaintCx& cx);
    void finish_frame();
    void arm_animation_frame();
    // After a frame: makes sure a trim of the kept pictures is due.
    void arm_trim();
    // Drops what painting kept and the last period did not use; all of it
    // when the window drew nothing in that period.
    void trim_pictures();

    // Where a node of the last frame shows: its bounds moved by the boxes
    // that scroll it.
    QPointF shift_of(const LayoutNode* node) const;
    QRectF shown_bounds(const LayoutNode* node) const;
    // The summed offset of a scrolling box and the boxes scrolling it.
    QPointF box_offset(int box) const;
    // The scrolling boxes whose offset moved since they were last painted.
    ScrollDamage scroll_damage() const;
    void dispatch_window_mouse(MouseKind kind, const MouseEvent& event);

    bool live_input(const TextInput* input) const;
    Path hit_test(QPointF point) const;
    Path key_path() const;
    void dispatch_mouse(MouseKind kind, const MouseEvent& event, const Path& path);
    // True when a listener stopped the key.
    bool dispatch_key(const KeyEvent& event, Phase phase);
    void update_hover(std::optional<QPointF> point);

    TimeSource* time_;
    bool reduce_motion_ = false;
    ResolvedText base_text_;
    std::vector<QPointer<View>> layers_;
    PaintResources resources_;
    std::vector<TextInput*> inputs_;

    // Frames.
    std::uint64_t frame_no_ = 0;
    std::uint64_t frames_drawn_ = 0;
    std::uint64_t layer_layouts_ = 0;
    std::uint64_t view_layouts_ = 0;
    bool in_frame_ = false;
    bool frame_posted_ = false;
    bool animation_wanted_ = false;
    bool pending_until_shown_ = false;
    bool frame_shown_ = false;
    std::function<void()> first_frame_;
    Instant frame_now_{};
    Instant last_frame_{};
    TimerHandle animation_timer_;
    TimerHandle trim_timer_;
    std::uint64_t frames_at_trim_ = 0;
    std::vector<QPointer<View>> frame_requesters_;
    std::vector<View*> view_stack_;
    QImage scene_;
    // The scene no longer shows the last layout (new size, new layers, a
    // frame drawn elsewhere): the next frame paints all of it.
    bool scene_stale_ = true;
    QRegion last_damage_;
    // While painting part of the scene: what is painted again.
    const QRegion* paint_clip_ = nullptr;
    std::unique_ptr<SplitPaint> split_;
    // Scrolling boxes' content kept as pictures, used while the picture over
    // the moving layer is painted; and what changed in such content apart
    // from its scrolling.
    std::unordered_map<const ScrollHandle*, std::unique_ptr<ScrollPicture>> scroll_pictures_;
    bool paint_scroll_pictures_ = false;
    // While the picture under the layer is painted whole: the opaque picture
    // painted last over all of it, if nothing was painted after it.
    bool watch_under_cover_ = false;
    std::optional<QImage> under_cover_;
    std::optional<QImage> opaque_cover(PaintCx& cx, const LayoutNode& n);
    // Whether painting what lies under the layer within `region` would still
    // end with the backdrop the picture under shares.
    bool under_cover_holds(const QRegion& region);
    QRegion content_changed_;
    // While the walk starts at a box (paint_from_box): the box, the nodes
    // holding it, and whether the walk has passed its content.
    const LayoutNode* resume_box_ = nullptr;
    Path resume_path_;
    bool resumed_ = false;

    // The last frame.
    std::vector<std::shared_ptr<ElementNode>> frame_outputs_;
    std::vector<LayoutNode> trees_;
    std::unordered_map<std::string, const LayoutNode*> ids_;
    std::unordered_map<const LayoutNode*, std::size_t> paint_seq_;
    // Where each node and its descendants paint or take pointer input.
    std::unordered_map<const LayoutNode*, QRectF> subtree_extent_;
    std::vector<std::pair<std::size_t, QRectF>> painted_;
    std::optional<LayoutNode> tooltip_tree_;
    // Per layer of the last frame: what its layout was made from, and
    // whether this frame kept it (nothing of it changed, or only subtrees
    // laid out alone: relaid_).
    std::vector<LayerInputs> layer_inputs_;
    std::vector<bool> layer_kept_;
    // This frame: the outputs of the views rendered again, each with the one
    // it replaced.
    std::vector<std::pair<const ElementNode*, const ElementNode*>> rerendered_;
    // The subtrees laid out alone this frame, in place in their layer's tree,
    // each with its ancestors and the last frame's subtree until it is
    // compared.
    struct Relaid {
        std::vector<const LayoutNode*> ancestors;
        LayoutNode before;
        LayoutNode* node = nullptr;
    };
    std::vector<Relaid> relaid_;
    // Ids more than one node of the last frame holds.
    std::unordered_set<std::string> shared_ids_;
    // Where the painting order of each view's sealed subtree ends (its own
    // numbers and room to grow): a subtree laid out alone is numbered again
    // within it.
    std::unordered_map<const LayoutNode*, std::size_t> seq_end_;
    // Wrapped texts with live colours, and paint boxes with live keys (each
    // with the key it painted last).
    std::vector<const LayoutNode*> live_texts_;
    std::vector<const LayoutNode*> live_paints_;
    // Text inputs' elements.
    std::vector<const LayoutNode*> input_nodes_;
    std::unordered_map<const ElementNode*, std::string> live_paint_keys_;
    std::unordered_map<std::string, std::string> live_paint_keys_by_id_;
    // Scrolling boxes of the last frame: the box, the scrolling box holding
    // it (-1: none) and where it shows within the clips above it, unscrolled.
    struct ScrollBox {
        const LayoutNode* node = nullptr;
        int parent = -1;
        QRectF visible;
    };
    std::vector<ScrollBox> scroll_boxes_;
    // The innermost scrolling box of each node inside one.
    std::unordered_map<const LayoutNode*, int> node_box_;
    // Each handle's offset as the scene last showed it.
    std::unordered_map<const ScrollHandle*, QPointF> painted_offsets_;
    // Elements listening to the pointer anywhere in the window.
    std::vector<const LayoutNode*> window_listeners_;
    // While painting: the summed offset of the scrolled boxes being painted.
    QPointF paint_offset_;

    // Element state.
    std::unordered_map<std::string, std::shared_ptr<void>> states_;
    std::unordered_set<std::string> live_keys_;

    // Input.
    std::optional<QPointF> mouse_;
    std::unordered_set<std::string> hovered_;
    std::unordered_set<std::string> pressed_;
    std::optional<Tooltip> tooltip_;
};

}  // namespace zm_ui::draw
