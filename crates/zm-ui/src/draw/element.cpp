/*
 * Builds the element tree that layout, damage and painting read. Setters write straight into the
 * node behind the handle and return the handle, so calls chain, and a later call overwrites what
 * an earlier one put in the same field. Mouse, wheel and key listeners are appended instead, while
 * hover and tooltip hold one callback each. The free functions at the end make a node of one kind
 * and fill in the fields that kind needs.
 */
#include "zm_ui/draw/element.h"

#include <utility>

#include "zm_ui/draw/scroll.h"
#include "zm_ui/draw/view.h"

namespace zm_ui::draw {

// Key listeners and window-wide mouse listeners do not make an element hit-testable. An element
// with only those stays out of the pointer's way.
bool ElementNode::hit_testable() const {
    return !mouse.empty() || !wheel.empty() || hover || tooltip || style.cursor || style.occlude ||
           style.scroll;
}

Element& Element::id(std::string id) {
    node_->id = std::move(id);
    return *this;
}

Element& Element::child(Element child) {
    // Adds the pointer to the child's node, not a copy of the node. Children keep the order of the
    // calls, which damage relies on when it pairs old and new children by index.
    node_->children.push_back(child.node_);
    return *this;
}

Element& Element::children(std::vector<Element> children) {
    for (auto& c : children) node_->children.push_back(c.node_);
    return *this;
}

Element& Element::block() {
    node_->style.display = Display::Block;
    return *this;
}

// Sets the direction as well, so calling it after flex_col() turns the column back into a row.
Element& Element::flex() {
    node_->style.display = Display::Flex;
    node_->style.direction = Direction::Row;
    return *this;
}

Element& Element::flex_col() {
    node_->style.display = Display::Flex;
    node_->style.direction = Direction::Column;
    return *this;
}

Element& Element::grid(int columns) {
    node_->style.display = Display::Grid;
    // Zero or negative counts become one column, so the stored count is at least 1.
    node_->style.grid_columns = std::max(columns, 1);
    return *this;
}

Element& Element::relative() {
    node_->style.position = Position::Relative;
    return *this;
}

Element& Element::absolute() {
    node_->style.position = Position::Absolute;
    return *this;
}

Element& Element::top(Length v) {
    node_->style.top = v;
    return *this;
}

Element& Element::right(Length v) {
    node_->style.right = v;
    return *this;
}

Element& Element::bottom(Length v) {
    node_->style.bottom = v;
    return *this;
}

Element& Element::left(Length v) {
    node_->style.left = v;
    return *this;
}

// Pins the top left corner and sets the size to 100% instead of pinning all four sides. `right`
// and `bottom` keep their values, and a later w() or h() overrides the full size.
Element& Element::inset_0() {
    auto& s = node_->style;
    s.position = Position::Absolute;
    s.top = s.left = px(0);
    s.width = s.height = pct(100);
    return *this;
}

Element& Element::w(Length v) {
    node_->style.width = v;
    return *this;
}

Element& Element::h(Length v) {
    node_->style.height = v;
    return *this;
}

Element& Element::size(Length v) {
    node_->style.width = node_->style.height = v;
    return *this;
}

Element& Element::size_full() {
    return size(pct(100));
}

Element& Element::min_w(Length v) {
    node_->style.min_width = v;
    return *this;
}

Element& Element::min_h(Length v) {
    node_->style.min_height = v;
    return *this;
}

Element& Element::max_w(Length v) {
    node_->style.max_width = v;
    return *this;
}

Element& Element::max_h(Length v) {
    node_->style.max_height = v;
    return *this;
}

Element& Element::grow(float v) {
    node_->style.flex_grow = v;
    return *this;
}

Element& Element::shrink(float v) {
    node_->style.flex_shrink = v;
    return *this;
}

Element& Element::basis(Length v) {
    node_->style.flex_basis = v;
    return *this;
}

// The same as `flex: 1 1 0%` in CSS: from a basis of zero, siblings share the whole space rather
// than what their contents leave over. Three of them in a row 300 wide get 100 each, if nothing
// else limits them.
Element& Element::flex_1() {
    auto& s = node_->style;
    s.flex_grow = 1;
    s.flex_shrink = 1;
    s.flex_basis = pct(0);
    return *this;
}

// The same as `flex: none` in CSS: the element keeps its own size and neither grows nor shrinks.
Element& Element::flex_none() {
    auto& s = node_->style;
    s.flex_grow = 0;
    s.flex_shrink = 0;
    s.flex_basis = kAuto;
    return *this;
}

Element& Element::items(Align a) {
    node_->style.align_items = a;
    return *this;
}

Element& Element::items_center() {
    return items(Align::Center);
}

Element& Element::self_align(Align a) {
    node_->style.align_self = a;
    return *this;
}

Element& Element::justify(Justify j) {
    node_->style.justify = j;
    return *this;
}

Element& Element::justify_center() {
    return justify(Justify::Center);
}

// Writes both axes, so a gap_x() or gap_y() meant to differ has to come after it.
Element& Element::gap(float v) {
    node_->style.gap_x = node_->style.gap_y = v;
    return *this;
}

Element& Element::gap_x(float v) {
    node_->style.gap_x = v;
    return *this;
}

Element& Element::gap_y(float v) {
    node_->style.gap_y = v;
    return *this;
}

Element& Element::pad(float v) {
    return padding(Edges::all(v));
}

// Replaces all four sides, and pad() comes through here too. The order matters: pad(8) then
// pad_x(12) gives 12 at the sides and 8 above and below, while the other order gives 8 all round.
Element& Element::padding(Edges e) {
    node_->style.padding = e;
    return *this;
}

Element& Element::pad_x(float v) {
    node_->style.padding.left = node_->style.padding.right = v;
    return *this;
}

Element& Element::pad_y(float v) {
    node_->style.padding.top = node_->style.padding.bottom = v;
    return *this;
}

Element& Element::m(float v) {
    return margin(Edges::all(v));
}

// Replaces all four sides, so mt(), mb(), ml() and mr() only last when called after it or after
// m().
Element& Element::margin(Edges e) {
    node_->style.margin = e;
    return *this;
}

Element& Element::mt(float v) {
    node_->style.margin.top = v;
    return *this;
}

Element& Element::mb(float v) {
    node_->style.margin.bottom = v;
    return *this;
}

Element& Element::ml(float v) {
    node_->style.margin.left = v;
    return *this;
}

Element& Element::mr(float v) {
    node_->style.margin.right = v;
    return *this;
}

Element& Element::overflow_hidden() {
    node_->style.overflow_x_hidden = node_->style.overflow_y_hidden = true;
    return *this;
}

// Clips the vertical axis only. The offset lives in the handle, not in the node, so it survives a
// rebuild of the tree as long as the same handle is passed again. With a null handle the element
// clips but does not count as scrolled.
Element& Element::overflow_y_scroll(std::shared_ptr<ScrollHandle> handle) {
    node_->style.overflow_y_hidden = true;
    node_->style.scroll = std::move(handle);
    return *this;
}

Element& Element::bg(const Hsla& c) {
    node_->style.background = c;
    return *this;
}

Element& Element::rounded(float r) {
    return radii(Corners::all(r));
}

Element& Element::radii(const Corners& c) {
    node_->style.radii = c;
    return *this;
}

// Both the width and the colour's alpha must be above zero for the border to count as painted.
Element& Element::border(float width, const Hsla& c) {
    node_->style.border_width = width;
    node_->style.border_colour = c;
    return *this;
}

// Replaces the whole list rather than adding to it, so all shadows have to be given in one call.
Element& Element::shadows(std::vector<BoxShadow> s) {
    node_->style.shadows = std::move(s);
    return *this;
}

Element& Element::opacity(float v) {
    node_->style.opacity = v;
    return *this;
}

Element& Element::cursor(Qt::CursorShape c) {
    node_->style.cursor = c;
    return *this;
}

Element& Element::cursor_pointer() {
    return cursor(Qt::PointingHandCursor);
}

Element& Element::occlude() {
    node_->style.occlude = true;
    return *this;
}

// Lets damage inside this element be reported apart from the rest. That holds only while the flag
// is set in both frames; a frame that gains or loses it damages the whole subtree.
Element& Element::moving_layer() {
    node_->moving_layer = true;
    return *this;
}

Element& Element::font_family(std::string family) {
    node_->style.text.family = std::move(family);
    return *this;
}

Element& Element::text_size(float v) {
    node_->style.text.size = v;
    return *this;
}

Element& Element::font_weight(float v) {
    node_->style.text.weight = v;
    return *this;
}

// The pixel height and the multiple exclude each other, so each setter clears the other field:
// line_height(20) followed by line_height_rel(1.5) leaves only the multiple.
Element& Element::line_height(float v) {
    node_->style.text.line_height_px = v;
    node_->style.text.line_height_rel.reset();
    return *this;
}

Element& Element::line_height_rel(float multiple) {
    node_->style.text.line_height_rel = multiple;
    node_->style.text.line_height_px.reset();
    return *this;
}

Element& Element::text_colour(const Hsla& c) {
    node_->style.text.colour = c;
    return *this;
}

Element& Element::text_align(TextAlign a) {
    node_->style.text.align = a;
    return *this;
}

Element& Element::text_ellipsis(std::string ellipsis) {
    node_->style.text_overflow = std::move(ellipsis);
    return *this;
}

// Only the left button clicks. A second call adds a second listener and leaves the first in place.
Element& Element::on_click(MouseFn fn, Phase phase) {
    node_->mouse.push_back({MouseKind::Click, phase, Qt::LeftButton, std::move(fn)});
    return *this;
}

// Kept in a list of its own, apart from the listeners tied to the element's box, which is why it
// does not affect hit_testable().
Element& Element::on_window_mouse_move(MouseFn fn) {
    node_->window_mouse.push_back({MouseKind::Move, Phase::Bubble, Qt::NoButton, std::move(fn)});
    return *this;
}

// Registered for the left button only, unlike on_mouse_up(), which takes the button as an
// argument.
Element& Element::on_window_mouse_up(MouseFn fn) {
    node_->window_mouse.push_back({MouseKind::Up, Phase::Bubble, Qt::LeftButton, std::move(fn)});
    return *this;
}

Element& Element::on_mouse_down(Qt::MouseButton button, MouseFn fn, Phase phase) {
    node_->mouse.push_back({MouseKind::Down, phase, button, std::move(fn)});
    return *this;
}

Element& Element::on_mouse_up(Qt::MouseButton button, MouseFn fn, Phase phase) {
    node_->mouse.push_back({MouseKind::Up, phase, button, std::move(fn)});
    return *this;
}

Element& Element::on_mouse_move(MouseFn fn, Phase phase) {
    node_->mouse.push_back({MouseKind::Move, phase, Qt::NoButton, std::move(fn)});
    return *this;
}

Element& Element::on_scroll_wheel(WheelFn fn, Phase phase) {
    node_->wheel.push_back({phase, std::move(fn)});
    return *this;
}

Element& Element::on_key_down(KeyFn fn, Phase phase) {
    node_->keys.push_back({phase, std::move(fn)});
    return *this;
}

// Replaces an earlier hover callback, so on_hover() and on_hover_anim() cannot be combined on one
// element: the last call wins.
Element& Element::on_hover(HoverFn fn) {
    node_->hover = std::move(fn);
    return *this;
}

// The callback and its delay are replaced together, so a delay from an earlier call does not
// linger.
Element& Element::tooltip(TooltipFn fn, std::chrono::milliseconds delay) {
    node_->tooltip = std::move(fn);
    node_->tooltip_delay = delay;
    return *this;
}

Element div() {
    return Element();
}

Element text(std::string content) {
    Element e;
    e.node()->kind = ElementNode::Kind::Text;
    e.node()->text = std::move(content);
    return e;
}

Element styled_text(std::string content, std::vector<TextRun> runs) {
    Element e = text(std::move(content));
    e.node()->runs = std::move(runs);
    return e;
}

// The key stands for what `fn` paints: a rebuilt box with the same non-empty key and the same box
// and style is taken as unchanged and not damaged. Whatever changes the picture must therefore
// change the key. An empty key makes every rebuilt box count as changed.
Element paint_box(PaintFn fn, std::string key) {
    Element e;
    e.node()->kind = ElementNode::Kind::Paint;
    e.node()->paint = std::move(fn);
    e.node()->paint_key = std::move(key);
    return e;
}

// Uses the live paint key as a hook: whoever asks the node for that key runs the callback with the
// canvas. The painter draws nothing, and its fixed key keeps a rebuilt watch from counting as
// changed.
Element layout_watch(std::function<void(Canvas&)> on_laid_out) {
    Element e = paint_box([](PaintCx&, const QRectF&) {}, "layout-watch");
    // Absolute and of zero size, so it takes no room among its siblings.
    e.absolute().top(px(0)).left(px(0)).w(px(0)).h(px(0));
    e.node()->live_paint_key = [fn = std::move(on_laid_out)](Canvas& window) {
        fn(window);
        return std::string();
    };
    return e;
}

Element svg(std::string asset_path, const Hsla& colour) {
    Element e;
    e.node()->kind = ElementNode::Kind::Svg;
    e.node()->asset = std::move(asset_path);
    e.node()->tint = colour;
    return e;
}

Element image(std::string asset_path) {
    Element e;
    e.node()->kind = ElementNode::Kind::Image;
    e.node()->asset = std::move(asset_path);
    return e;
}

// The node stores only the input's address and does not own it, so the caller must keep the input
// alive while the tree is in use. The address also serves as the input's identity when two frames
// are compared.
Element input_box(TextInput& input) {
    Element e;
    e.node()->kind = ElementNode::Kind::Input;
    e.node()->input = &input;
    return e;
}

// Holds the view by address only, as input_box() does, so the view has to outlive the tree's use
// of it.
Element view_slot(View& view) {
    Element e;
    e.node()->kind = ElementNode::Kind::ViewSlot;
    e.node()->view = &view;
    return e;
}

}  // namespace zm_ui::draw
