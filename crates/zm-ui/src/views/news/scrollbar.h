#pragma once

#include <QPointF>
#include <QRectF>
#include <memory>
#include <optional>
#include <string>

#include "draw/colour.h"
#include "draw/fill.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/element.h"
#include "zm_ui/draw/scroll.h"

// The launcher's own vertical scrollbar, drawn beside a scrolling list from the
// list's scroll handle: a track, optional arrow caps and a thumb that can be
// dragged; pressing the track pages.
namespace zm_ui::views::news::scrollbar {

struct ScrollbarStyle {
    draw::Rgb track;
    draw::Fill thumb;
    // While hovered or dragged.
    draw::Fill thumb_active;
    draw::Rgb arrow;
    float width = 0.0f;
    float track_radius = 0.0f;
    float thumb_radius = 0.0f;
    // Between the track's sides and the thumb.
    float thumb_inset = 0.0f;
    // Between an arrow cap (or the track's end) and the thumb's travel.
    float end_padding = 0.0f;
    // Height of each arrow cap; 0: no caps.
    float arrow_length = 0.0f;
    float min_thumb = 0.0f;
    std::optional<draw::Rgb> outline;

    // The news list and the changelog text.
    static const ScrollbarStyle ACCENT;
    // The changelog's versions and the add-ons list.
    static const ScrollbarStyle NEUTRAL;
};

// What the bar reads of its list: the scrolled distance s (−offset.y), the
// viewport height V and the maximum offset M.
struct ScrollMetrics {
    float s = 0.0f;
    float V = 0.0f;
    float M = 0.0f;
};
ScrollMetrics metrics_of(const draw::ScrollHandle& handle);

// The bar's parts for one state of the list.
struct BarGeometry {
    QRectF bar;
    float E = 0.0f;      // arrow cap plus end padding
    float L = 0.0f;      // travel length
    float thumb = 0.0f;  // thumb length
    float F = 0.0f;      // free travel
    float T = 0.0f;      // thumb top
    float thumb_x = 0.0f;
    float thumb_w = 0.0f;
    float radius = 0.0f;

    QRectF thumb_rect() const;
    QRectF top_cap(const ScrollbarStyle& style) const;
    QRectF bottom_cap(const ScrollbarStyle& style) const;
};

// None when the list fits (M ≤ 0.5), has no height, or the bar is too short
// for any travel: the bar then paints nothing and takes no press.
std::optional<BarGeometry> bar_geometry(const QRectF& bar, ScrollMetrics m,
                                        const ScrollbarStyle& style);

// The scrolled distance a value v means: v kept within 0 … M.
float clamp_scroll(float v, float M);

// What a press at `pointer` on the bar does: scroll to a distance, or start
// dragging the thumb grabbed this far below its top.
struct Press {
    std::optional<float> scroll_to;
    std::optional<float> drag_grab;
};
Press press_at(const BarGeometry& g, QPointF pointer, ScrollMetrics m, const ScrollbarStyle& style);

// The distance a drag with the pointer at `pointer_y` scrolls to.
float drag_to(const BarGeometry& g, float pointer_y, float drag_grab, float M);

// How far a press on the track pages: max(0.875 V, V − 40), at least 1.
float page_length(float V);

// Kept per scrollbar element id while the bar renders.
struct BarState {
    std::optional<float> drag_grab;
    bool thumb_hovered = false;
};

// The bar for the list on `handle`: placed absolutely at the right edge (top,
// right and bottom 0) of the relatively positioned box holding the list. It
// reads the handle when painting, so scrolling repaints it without rendering
// the view that holds it.
draw::Element scrollbar(std::string id, std::shared_ptr<draw::ScrollHandle> handle,
                        const ScrollbarStyle& style, draw::Canvas& window);

}  // namespace zm_ui::views::news::scrollbar
