#pragma once

#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "zm_ui/draw/events.h"
#include "zm_ui/draw/style.h"

namespace zm_ui::draw {

class Canvas;
class PaintCx;
class TextInput;
class View;

// A line under or through a run's glyphs.
struct TextDecoration {
    float thickness = 1.0f;
    Hsla colour;
    friend bool operator==(const TextDecoration&, const TextDecoration&) = default;
};

struct TextRun;

// Sets a run's colours (glyphs, lines) for the frame being painted, from the
// run as rendered. Read at paint time, so a tween of them redraws the text
// without rendering its view again; the frame repaints the text when the
// colours it sets change.
using LiveRunColours = std::function<void(Canvas&, TextRun&)>;

// One text run: `len` bytes of UTF-8 set in a family, weight, slant and
// colour, with optional lines under and through it.
struct TextRun {
    TextRun() = default;
    TextRun(std::size_t len_, std::string family_, float weight_, Hsla colour_)
        : len(len_), family(std::move(family_)), weight(weight_), colour(colour_) {}

    std::size_t len = 0;
    std::string family;
    float weight = 400.0f;
    Hsla colour;
    bool italic = false;
    std::optional<TextDecoration> underline;
    std::optional<TextDecoration> strikethrough;
    // Wrapped texts only: colours decided when painting (shaping ignores them).
    std::shared_ptr<const LiveRunColours> live;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

class TextLayout;

using PaintFn = std::function<void(PaintCx&, const QRectF& bounds)>;
using MouseFn = std::function<void(const MouseEvent&, EventCx&)>;
using WheelFn = std::function<void(const WheelEvent&, EventCx&)>;
using KeyFn = std::function<void(const KeyEvent&, EventCx&)>;
using HoverFn = std::function<void(bool hovered, EventCx&)>;
// Builds the view a tooltip shows; the canvas keeps it while shown.
using TooltipFn = std::function<std::unique_ptr<View>()>;

enum class MouseKind : std::uint8_t { Down, Up, Move, Click };

struct ElementNode {
    enum class Kind : std::uint8_t { Div, Text, Paint, Svg, Image, Input, ViewSlot };

    Kind kind = Kind::Div;
    std::string id;
    Style style;
    std::vector<std::shared_ptr<ElementNode>> children;

    // Text: the content and, when given, its runs (else one run in the
    // inherited style).
    std::string text;
    std::vector<TextRun> runs;
    // Text that wraps at its box's width (its height follows the width);
    // the layout of the frame is written into this handle for painting,
    // hit testing and measuring.
    std::shared_ptr<TextLayout> wrapped;
    // Paint: called with the element's bounds after its own box is drawn.
    PaintFn paint;
    // Paint: what the callback draws, written out; two callbacks with the same
    // non-empty key paint the same pixels in the same box (a frame need not
    // paint them again). Empty: not comparable.
    std::string paint_key;
    // Paint: what the callback reads when painting (a tween's value), written
    // out; the box is painted again in a frame where it differs from the last
    // frame's, without rendering the view.
    std::function<std::string(Canvas&)> live_paint_key;
    // Svg: asset path and colour. Image: asset path.
    std::string asset;
    Hsla tint;
    TextInput* input = nullptr;  // looked up among the canvas's live inputs
    QPointer<View> view;
    // Changes nearly every frame on its own (a drifting background): the
    // canvas keeps what is painted under and over it as pictures and composes
    // them around it (the first such element in painting order).
    bool moving_layer = false;

    struct MouseListener {
        MouseKind kind;
        Phase phase;
        Qt::MouseButton button;  // NoButton: any
        MouseFn fn;
    };
    struct WheelListener {
        Phase phase;
        WheelFn fn;
    };
    struct KeyListener {
        Phase phase;
        KeyFn fn;
    };
    std::vector<MouseListener> mouse;
    // Run for pointer events anywhere in the window while the element is
    // shown, hit or not (a drag that leaves the element).
    std::vector<MouseListener> window_mouse;
    std::vector<WheelListener> wheel;
    std::vector<KeyListener> keys;
    HoverFn hover;
    TooltipFn tooltip;
    std::chrono::milliseconds tooltip_delay{500};

    // Takes part in pointer hit testing.
    bool hit_testable() const;
};

// A node being built. Elements share their node: place each one once.
class Element {
  public:
    Element() : node_(std::make_shared<ElementNode>()) {}
    explicit Element(std::shared_ptr<ElementNode> node) : node_(std::move(node)) {}

    const std::shared_ptr<ElementNode>& node() const { return node_; }
    Style& style() { return node_->style; }

    Element& id(std::string id);
    Element& child(Element child);
    Element& children(std::vector<Element> children);

    // Layout.
    Element& block();
    Element& flex();  // a row
    Element& flex_col();
    Element& grid(int columns);
    Element& relative();
    Element& absolute();
    Element& top(Length v);
    Element& right(Length v);
    Element& bottom(Length v);
    Element& left(Length v);
    Element& inset_0();  // top 0, left 0, width and height 100 %
    Element& w(Length v);
    Element& h(Length v);
    Element& size(Length v);
    Element& size_full();
    Element& min_w(Length v);
    Element& min_h(Length v);
    Element& max_w(Length v);
    Element& max_h(Length v);
    Element& grow(float v);
    Element& shrink(float v);
    Element& basis(Length v);
    Element& flex_1();     // grow 1, shrink 1, basis 0
    Element& flex_none();  // grow 0, shrink 0, basis auto
    Element& items(Align a);
    Element& items_center();
    Element& self_align(Align a);
    Element& justify(Justify j);
    Element& justify_center();
    Element& gap(float v);
    Element& gap_x(float v);
    Element& gap_y(float v);
    Element& pad(float v);
    Element& padding(Edges e);
    Element& pad_x(float v);
    Element& pad_y(float v);
    Element& m(float v);
    Element& margin(Edges e);
    Element& mt(float v);
    Element& mb(float v);
    Element& ml(float v);
    Element& mr(float v);
    Element& overflow_hidden();
    // Clips the content and scrolls it vertically by the handle (wheel and
    // trackpad over the box included); the box takes pointer input.
    Element& overflow_y_scroll(std::shared_ptr<ScrollHandle> handle);

    // Look.
    Element& bg(const Hsla& c);
    Element& rounded(float r);
    Element& radii(const Corners& c);
    Element& border(float width, const Hsla& c);
    Element& shadows(std::vector<BoxShadow> s);
    Element& opacity(float v);
    Element& cursor(Qt::CursorShape c);
    Element& cursor_pointer();
    Element& occlude();
    // See ElementNode::moving_layer.
    Element& moving_layer();

    // Text, inherited by descendants.
    Element& font_family(std::string family);
    Element& text_size(float v);
    Element& font_weight(float v);
    Element& line_height(float px);
    Element& line_height_rel(float multiple);
    Element& text_colour(const Hsla& c);
    Element& text_align(TextAlign a);
    Element& text_ellipsis(std::string ellipsis = "\xE2\x80\xA6");

    // Listeners. Hover listeners and clicks follow elements from frame to
    // frame by their id: elements without one get neither.
    Element& on_click(MouseFn fn, Phase phase = Phase::Bubble);
    Element& on_mouse_down(Qt::MouseButton button, MouseFn fn, Phase phase = Phase::Bubble);
    Element& on_mouse_up(Qt::MouseButton button, MouseFn fn, Phase phase = Phase::Bubble);
    Element& on_mouse_move(MouseFn fn, Phase phase = Phase::Bubble);
    Element& on_scroll_wheel(WheelFn fn, Phase phase = Phase::Bubble);
    // Pointer moves and left-button releases anywhere in the window.
    Element& on_window_mouse_move(MouseFn fn);
    Element& on_window_mouse_up(MouseFn fn);
    Element& on_key_down(KeyFn fn, Phase phase = Phase::Bubble);
    // The element's one hover listener (replaces an earlier one).
    Element& on_hover(HoverFn fn);
    Element& tooltip(TooltipFn fn,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(500));

  private:
    std::shared_ptr<ElementNode> node_;
};

Element div();
Element text(std::string content);
Element styled_text(std::string content, std::vector<TextRun> runs);
// A box whose content is painted by `fn`; `key` as ElementNode::paint_key.
Element paint_box(PaintFn fn, std::string key = {});
// A box that paints nothing and hears of every frame once it is laid out and
// before it is painted, shown or not: for views that check what their last
// render assumed. Building it again damages nothing.
Element layout_watch(std::function<void(Canvas&)> on_laid_out);
// A value whose bytes are all of its value: a type with padding would write
// undefined bytes, and equal values could then give different keys.
template <class T>
inline constexpr bool kPlainKeyValue =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::has_unique_object_representations_v<T>;
// `key` followed by the bytes of each value: a paint key for a callback drawn
// from those values alone.
template <class... T>
std::string paint_key(std::string key, const T&... values) {
    static_assert((kPlainKeyValue<T> && ...), "paint_key takes plain values without padding");
    (key.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
    return key;
}
// An embedded SVG asset drawn in one colour.
Element svg(std::string asset_path, const Hsla& colour);
// An embedded raster image stretched over the element's box.
Element image(std::string asset_path);
// The place of a real text input.
Element input_box(TextInput& input);
// Another view's cached output, re-rendered only after that view notified.
Element view_slot(View& view);

}  // namespace zm_ui::draw
