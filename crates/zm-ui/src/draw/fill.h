#pragma once

#include <span>
#include <variant>
#include <vector>

#include "draw/colour.h"
#include "draw/shadow.h"
#include "zm_ui/draw/element.h"
#include "zm_ui/draw/paint_cx.h"

namespace zm_ui::draw {

struct GradientStop {
    Rgb colour;
    float position = 0.0f;  // 0..1 along the gradient line
};

// A linear gradient over constant stop tables; angles are CSS degrees (0 up,
// 90 right, 180 down, 270 left).
struct LinearFill {
    std::span<const GradientStop> stops;
    float angle = 180.0f;
};

// One background layer.
struct Fill {
    std::variant<Rgb, LinearFill> layer;

    static Fill solid(Rgb colour) { return {colour}; }
    static Fill linear(float angle, std::span<const GradientStop> stops) {
        return {LinearFill{stops, angle}};
    }
};

// Parameters of a fill canvas.
struct FillCanvas {
    std::vector<Fill> fills;      // painted first to last
    std::vector<Shadow> shadows;  // only the inset ones are painted
    float radius = 0.0f;
    float outset = 0.0f;   // how far the fills reach beyond the bounds
    float opacity = 1.0f;  // 0 or below paints opaque
};

// The engine's gradient for two stops of a CSS gradient. The engine draws CSS
// gradient geometry itself, so angle and positions carry over unchanged; the
// box size is not needed for the conversion.
LinearGradient css_linear_gradient(float angle, GradientStop first, GradientStop second,
                                   float width, float height);

// Paints background layers as quads: three-stop gradients as two quads (split
// at the middle stop on the axis angles, overlaid elsewhere), other stop counts
// as one. Opacity below 1 scales every alpha.
void paint_fills(PaintCx& cx, const QRectF& bounds, const Corners& radii,
                 std::span<const Fill> fills, float opacity);

// The fills over the bounds grown by the outset, then the inset shadows over
// the bounds themselves.
void paint_fill_canvas(const FillCanvas& canvas, const QRectF& bounds, PaintCx& cx);

// An element that paints the fill canvas over its bounds.
Element fill_canvas(FillCanvas canvas);

// A horizontal gradient with any number of stops placed between x0 and x1
// (solid beyond them), painted only between clip_left and clip_right.
void paint_stop_gradient(PaintCx& cx, const QRectF& bounds, const Corners& radii,
                         std::span<const GradientStop> stops, float x0, float x1, float clip_left,
                         float clip_right);

}  // namespace zm_ui::draw
