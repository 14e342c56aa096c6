/*
 * Draws a vertical scrollbar for a ScrollHandle and turns presses, drags and wheel turns on it
 * into new offsets. The handle holds the scroll position; the bar itself keeps only whether the
 * thumb is hovered and where it was grabbed, in state stored under the element's id. Painting and
 * input both derive a BarGeometry afresh from the handle and the bounds, so what is drawn and what
 * can be hit agree. A press goes through press_at, which yields either a scroll target or a grab,
 * and a grab is then followed by drag_to until the button is released.
 */
#include "views/news/scrollbar.h"

#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "theme.h"

namespace zm_ui::views::news::scrollbar {

namespace {

using draw::GradientStop;
using draw::Rgb;

constexpr std::array<GradientStop, 2> kNeutralThumb{
    {{Rgb::hex(0x3f3f46), 0.0f}, {Rgb::hex(0x27272a), 1.0f}}};
constexpr std::array<GradientStop, 2> kNeutralThumbActive{
    {{Rgb::hex(0x52525b), 0.0f}, {Rgb::hex(0x3f3f46), 1.0f}}};
// One arrow step.
constexpr float kArrowStep = 40.0f;

// The right and bottom edges are excluded, unlike in QRectF::contains, so a point on the border
// between two zones belongs to one of them only.
bool contains(const QRectF& r, QPointF p) {
    return r.left() <= p.x() && p.x() < r.left() + r.width() && r.top() <= p.y() &&
           p.y() < r.top() + r.height();
}

// The handle's offset is the negated scroll position: scrolling to 120 stores −120. The horizontal
// part is kept, and v may lie outside the range because it is clamped here.
void scroll_to(draw::ScrollHandle& handle, float v, float M) {
    const QPointF offset = handle.offset();
    handle.set_offset(QPointF(offset.x(), -clamp_scroll(v, M)));
}

// The arrow points up when base_y is below the apex and down when it is above.
void paint_arrow(draw::PaintCx& cx, const QPointF& apex, float half, float base_y, Rgb colour) {
    QPainterPath path;
    path.moveTo(apex);
    path.lineTo(apex.x() - half, base_y);
    path.lineTo(apex.x() + half, base_y);
    path.closeSubpath();
    cx.painter().fillPath(path, colour.hsla().to_qcolor());
}

void paint_bar(draw::PaintCx& cx, const BarGeometry& g, const ScrollbarStyle& style, bool active) {
    const draw::Fill track = draw::Fill::solid(style.track);
    draw::paint_fills(cx, g.bar, draw::Corners::all(style.track_radius), std::span(&track, 1),
                      1.0f);
    if (style.arrow_length > 0.0f) {
        // Arrows are drawn in tenths of the bar's width. At 10 px the upper one has its apex 2 px
        // from the top, its base at 7.3 and is 7.4 wide; the lower one mirrors it.
        const auto u = static_cast<float>(g.bar.width()) / 10.0f;
        const auto cx_ = static_cast<float>(g.bar.x()) + 5.0f * u;
        const auto y = static_cast<float>(g.bar.y());
        const auto h = static_cast<float>(g.bar.height());
        paint_arrow(cx, QPointF(cx_, y + 2.0f * u), 3.7f * u, y + 7.3f * u, style.arrow);
        paint_arrow(cx, QPointF(cx_, y + h - 2.0f * u), 3.7f * u, y + h - 7.3f * u, style.arrow);
    }
    const QRectF thumb = g.thumb_rect();
    const draw::Fill& fill = active ? style.thumb_active : style.thumb;
    draw::paint_fills(cx, thumb, draw::Corners::all(g.radius), std::span(&fill, 1), 1.0f);
    if (style.outline) {
        cx.paint_quad(
            {thumb, draw::Corners::all(g.radius), draw::kTransparent, 1.0f, style.outline->hsla()});
    }
}

}  // namespace

// An arrow zone of 10 and a padding of 2 keep the thumb 12 px from either end. Both thumb fills
// are equal, so hovering and dragging do not change its look.
const ScrollbarStyle ScrollbarStyle::ACCENT{
    .track = theme::kBlack.with_alpha(0.2f),
    .thumb = draw::Fill::solid(theme::kAccent),
    .thumb_active = draw::Fill::solid(theme::kAccent),
    .arrow = theme::kAccent,
    .width = 10.0f,
    .track_radius = 0.0f,
    .thumb_radius = 3.0f,
    .thumb_inset = 2.0f,
    .end_padding = 2.0f,
    .arrow_length = 10.0f,
    .min_thumb = 17.0f,
    .outline = std::nullopt,
};

// The zero arrow_length switches off both the arrows and their press zones, so the thumb travels
// the whole height of the bar.
const ScrollbarStyle ScrollbarStyle::NEUTRAL{
    .track = theme::kWindowBackground.with_alpha(0.5f),
    .thumb = draw::Fill::linear(135.0f, kNeutralThumb),
    .thumb_active = draw::Fill::linear(135.0f, kNeutralThumbActive),
    .arrow = theme::kWindowBackground.with_alpha(0.5f),
    .width = 8.0f,
    .track_radius = 4.0f,
    .thumb_radius = 4.0f,
    .thumb_inset = 0.0f,
    .end_padding = 0.0f,
    .arrow_length = 0.0f,
    .min_thumb = 8.0f,
    .outline = theme::kWhite.with_alpha(0.05f),
};

ScrollMetrics metrics_of(const draw::ScrollHandle& handle) {
    return {static_cast<float>(-handle.offset().y()),
            static_cast<float>(handle.viewport().height()),
            static_cast<float>(handle.max_offset().y())};
}

QRectF BarGeometry::thumb_rect() const {
    return {thumb_x, T, thumb_w, thumb};
}

QRectF BarGeometry::top_cap(const ScrollbarStyle& style) const {
    return {bar.x(), bar.y(), bar.width(), style.arrow_length};
}

QRectF BarGeometry::bottom_cap(const ScrollbarStyle& style) const {
    return {bar.x(), bar.y() + bar.height() - style.arrow_length, bar.width(), style.arrow_length};
}

// Yields nothing when there is nothing to scroll or no room for a track. With ACCENT, a bar 400
// high at y = 0, V = 400, M = 1200 and s = 600: E = 12, L = 376, the thumb is 376 · 400 / 1600 =
// 94, F = 282 and T = 12 + 0.5 · 282 = 153.
std::optional<BarGeometry> bar_geometry(const QRectF& bar, ScrollMetrics m,
                                        const ScrollbarStyle& style) {
    BarGeometry g;
    g.bar = bar;
    g.E = style.arrow_length + style.end_padding;
    g.L = static_cast<float>(bar.height()) - 2.0f * g.E;
    // Has to come before the division by M below.
    if (m.M <= 0.5f || m.V <= 0.0f || g.L <= 0.0f) return std::nullopt;
    // The track length is applied last and wins over the minimum: on a track of 10 px a min_thumb
    // of 17 gives a thumb of 10, and F is then 0.
    g.thumb = std::min(std::max(g.L * m.V / (m.M + m.V), style.min_thumb), g.L);
    g.F = std::max(0.0f, g.L - g.thumb);
    g.T = static_cast<float>(bar.y()) + g.E + (clamp_scroll(m.s, m.M) / m.M) * g.F;
    g.thumb_x = static_cast<float>(bar.x()) + style.thumb_inset;
    g.thumb_w = static_cast<float>(bar.width()) - 2.0f * style.thumb_inset;
    g.radius = std::min(style.thumb_radius, g.thumb_w / 2.0f);
    return g;
}

// For a negative M this returns M, where std::clamp would be undefined.
float clamp_scroll(float v, float M) {
    return std::min(std::max(v, 0.0f), M);
}

// Up to a viewport of 320 a page is seven eighths of it, beyond that all but 40 px, so some of the
// old content stays in view: 200 gives 175, 400 gives 360. The floor of 1 keeps a page from being
// zero.
float page_length(float V) {
    return std::max(std::max(0.875f * V, V - 40.0f), 1.0f);
}

// Fills exactly one of the two results. The arrow zones are tried first, then the thumb; anywhere
// else pages towards the pointer. The target may be below 0 or above M, as scroll_to clamps it.
Press press_at(const BarGeometry& g, QPointF pointer, ScrollMetrics m,
               const ScrollbarStyle& style) {
    if (style.arrow_length > 0.0f) {
        if (contains(g.top_cap(style), pointer)) return {m.s - kArrowStep, std::nullopt};
        if (contains(g.bottom_cap(style), pointer)) return {m.s + kArrowStep, std::nullopt};
    }
    if (contains(g.thumb_rect(), pointer)) {
        // Remembering how far below the thumb's top it was grabbed keeps the thumb from jumping to
        // the pointer when the drag starts.
        return {std::nullopt, static_cast<float>(pointer.y()) - g.T};
    }
    const float page = page_length(m.V);
    return {pointer.y() < g.T ? m.s - page : m.s + page, std::nullopt};
}

// The inverse of the formula for T in bar_geometry. In the example there, a grab of 10 and a
// pointer at 163 give (163 − 12 − 10) / 282 = 0.5, so 600 of 1200. A thumb that fills its track
// has no travel and gives 0, which also avoids dividing by zero.
float drag_to(const BarGeometry& g, float pointer_y, float drag_grab, float M) {
    if (g.F <= 0.0f) return 0.0f;
    const float along = (pointer_y - static_cast<float>(g.bar.y()) - g.E - drag_grab) / g.F;
    return M * std::clamp(along, 0.0f, 1.0f);
}

// The handlers share ownership of the handle but keep only a pointer to the style, so the style
// must outlive the element, as the two static ones do.
draw::Element scrollbar(std::string id, std::shared_ptr<draw::ScrollHandle> handle,
                        const ScrollbarStyle& style, draw::Canvas& window) {
    auto state = window.element_state<BarState>(id, [] { return new BarState; });
    const ScrollbarStyle* look = &style;
    draw::Element bar = draw::paint_box(
        [handle, state, look](draw::PaintCx& cx, const QRectF& bounds) {
            const auto g = bar_geometry(bounds, metrics_of(*handle), *look);
            if (!g) return;
            paint_bar(cx, *g, *look, state->thumb_hovered || state->drag_grab.has_value());
        },
        // All else the bar paints from is read live: a bar built again in
        // the same box paints what the last one did.
        draw::paint_key("scrollbar", reinterpret_cast<std::uintptr_t>(look)));
    // Read when painting: scrolling, hovering and dragging repaint the bar alone.
    bar.node()->live_paint_key = [handle, state](draw::Canvas&) {
        const ScrollMetrics m = metrics_of(*handle);
        const QRectF viewport = handle->viewport();
        return draw::paint_key("scrollbar", m.s, m.V, m.M, static_cast<float>(viewport.y()),
                               state->thumb_hovered, state->drag_grab.has_value());
    };
    bar.id(id)
        .absolute()
        .top(draw::px(0))
        .right(draw::px(0))
        .bottom(draw::px(0))
        .w(draw::px(style.width));
    // The bar has no bounds yet, so the viewport's height stands in for its own. With nothing to
    // scroll it is returned without handlers, and presses and wheel turns are not taken by it.
    if (!bar_geometry(QRectF(0, 0, style.width, handle->viewport().height()), metrics_of(*handle),
                      style)) {
        return bar;
    }
    bar.on_mouse_down(Qt::LeftButton,
                      [handle, state, look](const draw::MouseEvent& e, draw::EventCx& cx) {
                          const ScrollMetrics m = metrics_of(*handle);
                          const auto g = bar_geometry(cx.bounds(), m, *look);
                          if (!g) return;
                          cx.stop_propagation();
                          const Press press = press_at(*g, e.position, m, *look);
                          if (press.scroll_to) scroll_to(*handle, *press.scroll_to, m.M);
                          if (press.drag_grab) state->drag_grab = press.drag_grab;
                          cx.window().schedule_frame();
                      });
    // Listens to the whole window so that a drag goes on when the pointer leaves the narrow bar.
    // Geometry is computed anew on each move, since the content may have changed length during the
    // drag.
    bar.on_window_mouse_move([handle, state, look, id](const draw::MouseEvent& e,
                                                       draw::EventCx& cx) {
        const ScrollMetrics m = metrics_of(*handle);
        const auto g = bar_geometry(cx.bounds(), m, *look);
        bool changed = false;
        if (state->drag_grab && (e.buttons & Qt::LeftButton) && g) {
            scroll_to(*handle,
                      drag_to(*g, static_cast<float>(e.position.y()), *state->drag_grab, m.M), m.M);
            changed = true;
        } else if (state->drag_grab && !(e.buttons & Qt::LeftButton)) {
            // The release happened outside the window.
            state->drag_grab.reset();
            changed = true;
        }
        const bool over = g && cx.window().is_hovered(id) && contains(g->thumb_rect(), e.position);
        if (over != state->thumb_hovered) {
            state->thumb_hovered = over;
            changed = true;
        }
        if (changed) cx.window().schedule_frame();
    });
    // Window-wide as well: the button may be released far from the bar.
    bar.on_window_mouse_up([state](const draw::MouseEvent&, draw::EventCx& cx) {
        if (!state->drag_grab) return;
        state->drag_grab.reset();
        cx.window().schedule_frame();
    });
    // The wheel over the bar scrolls its list.
    bar.on_scroll_wheel([handle](const draw::WheelEvent& e, draw::EventCx& cx) {
        // A frame is scheduled only if the offset moved, but the event is stopped either way, so
        // at the end of the list the wheel does not pass on to whatever lies around it.
        if (handle->scroll_by(QPointF(0, e.delta.y()))) cx.window().schedule_frame();
        cx.stop_propagation();
    });
    return bar;
}

}  // namespace zm_ui::views::news::scrollbar
