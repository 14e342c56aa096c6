/*
 * Paints stacks of solid and gradient layers. The engine's gradient takes two stops, so a fill
 * with three is drawn as two quads, and a strip with any number is drawn segment by segment under
 * a mask. A fill canvas becomes a paint box whose key is built from its parameters, and that one
 * key serves both the damage comparison and the kept picture. Opacity is multiplied into each
 * colour's alpha rather than applied to the finished stack.
 */
#include "draw/fill.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zm_ui::draw {

namespace {

// Lower bound for the divisors below, so a middle stop at 0 or 1 does not divide by zero.
constexpr float kSmallestSpan = std::numeric_limits<float>::epsilon();

Hsla faded(Rgb c, float opacity) {
    Hsla h = Rgb::to_hsla(c);
    // An opacity of 1 or more leaves the alpha as it is, and a negative one counts as 0.
    if (opacity < 1.0f) h.a *= std::max(opacity, 0.0f);
    return h;
}

LinearGradient gradient(float angle, GradientStop a, GradientStop b, float opacity) {
    return {angle,
            {ColourStop{faded(a.colour, opacity), a.position},
             ColourStop{faded(b.colour, opacity), b.position}}};
}

bool near(float a, float b) {
    return std::abs(a - b) <= 0.001f;
}

float round_half_away(double v) {
    return static_cast<float>(std::round(v));
}

// Splits the fill at its middle stop. Upright and level gradients become two rectangles that meet
// at a seam; at other angles two gradients are laid over each other.
void paint_three_stops(PaintCx& cx, const QRectF& bounds, const Corners& radii,
                       const LinearFill& fill, float opacity) {
    const GradientStop s0 = fill.stops[0];
    const GradientStop s1 = fill.stops[1];
    const GradientStop s2 = fill.stops[2];
    float angle = std::fmod(fill.angle, 360.0f);
    // fmod keeps the sign, so -90 stays negative and is turned into 270 here for the comparisons
    // below.
    if (angle < 0.0f) angle += 360.0f;
    // Each half has its own 0..1 scale, so the outer stops are rescaled to it. With stops at 0.1,
    // 0.4 and 0.9, the first moves to 0.1 / 0.4 = 0.25 and the last to 0.5 / 0.6 = 0.83.
    const GradientStop first_from{s0.colour, s0.position / std::max(s1.position, kSmallestSpan)};
    const GradientStop second_to{
        s2.colour, (s2.position - s1.position) / std::max(1.0f - s1.position, kSmallestSpan)};
    const auto near_side = gradient(angle, first_from, {s1.colour, 1.0f}, opacity);
    const auto far_side = gradient(angle, {s1.colour, 0.0f}, second_to, opacity);

    const double w = bounds.width();
    const double h = bounds.height();
    const double x = bounds.x();
    const double y = bounds.y();
    const Corners& r = radii;
    if (near(angle, 180.0f) || near(angle, 0.0f)) {
        const bool down = near(angle, 180.0f);
        // Rounded so the two parts meet a whole number of pixels from the top edge: a height of 25
        // split at 0.5 gives 13 and 12. At angle 0 the gradient runs upward, so the top part takes
        // the share after the middle stop.
        const double m = round_half_away(down ? h * s1.position : h * (1.0 - s1.position));
        const QRectF top(x, y, w, m);
        const QRectF bottom(x, y + m, w, h - m);
        // Each part keeps only its outer corners; rounding at the seam would leave notches in the
        // middle of the box.
        const Corners top_r{r.top_left, r.top_right, 0, 0};
        const Corners bottom_r{0, 0, r.bottom_right, r.bottom_left};
        if (down) {
            cx.paint_quad({top, top_r, near_side});
            cx.paint_quad({bottom, bottom_r, far_side});
        } else {
            cx.paint_quad({bottom, bottom_r, near_side});
            cx.paint_quad({top, top_r, far_side});
        }
        return;
    }
    if (near(angle, 90.0f) || near(angle, 270.0f)) {
        const bool right = near(angle, 90.0f);
        // The same split along x: 90 runs to the right, and 270 mirrors it, so the left part then
        // gets the far half.
        const double m = round_half_away(right ? w * s1.position : w * (1.0 - s1.position));
        const QRectF left(x, y, m, h);
        const QRectF rest(x + m, y, w - m, h);
        const Corners left_r{r.top_left, 0, 0, r.bottom_left};
        const Corners right_r{0, r.top_right, r.bottom_right, 0};
        if (right) {
            cx.paint_quad({left, left_r, near_side});
            cx.paint_quad({rest, right_r, far_side});
        } else {
            cx.paint_quad({rest, right_r, near_side});
            cx.paint_quad({left, left_r, far_side});
        }
        return;
    }
    // A slanted seam does not divide the box into rectangles, so both quads cover all of it and
    // keep the original stop positions. The second starts fully transparent at the middle stop and
    // fades in over the first towards the last colour.
    cx.paint_quad({bounds, radii, gradient(fill.angle, s0, s1, opacity)});
    cx.paint_quad({bounds, radii,
                   gradient(fill.angle, {s1.colour.with_alpha(0.0f), s1.position}, s2, opacity)});
}

}  // namespace

LinearGradient css_linear_gradient(float angle, GradientStop first, GradientStop second,
                                   float /*width*/, float /*height*/) {
    return gradient(angle, first, second, 1.0f);
}

void paint_fills(PaintCx& cx, const QRectF& bounds, const Corners& radii,
                 std::span<const Fill> fills, float opacity) {
    // Painted in list order, so later fills lie over earlier ones.
    for (const Fill& fill : fills) {
        if (const auto* solid = std::get_if<Rgb>(&fill.layer)) {
            cx.paint_quad({bounds, radii, faded(*solid, opacity)});
            continue;
        }
        const auto& linear = std::get<LinearFill>(fill.layer);
        switch (linear.stops.size()) {
            case 0:
                break;
            case 2:
                cx.paint_quad({bounds, radii,
                               gradient(linear.angle, linear.stops[0], linear.stops[1], opacity)});
                break;
            case 3:
                paint_three_stops(cx, bounds, radii, linear, opacity);
                break;
            // One stop, or more than three, paints the first stop's colour as a solid fill. The
            // empty list has its own case above, so stops[0] exists here.
            default:
                cx.paint_quad({bounds, radii, faded(linear.stops[0].colour, opacity)});
                break;
        }
    }
}

void paint_fill_canvas(const FillCanvas& canvas, const QRectF& bounds, PaintCx& cx) {
    // Zero or less means no opacity was set and paints at full strength, so a canvas cannot be
    // hidden by setting 0.
    const float opacity = canvas.opacity > 0.0f ? canvas.opacity : 1.0f;
    const float o = canvas.outset;
    paint_fills(cx, bounds.adjusted(-o, -o, o, o), Corners::all(canvas.radius), canvas.fills,
                opacity);
    if (canvas.shadows.empty()) return;
    auto inset = to_box_shadows(canvas.shadows);
    // Only inset shadows are painted here; outer ones are left out.
    std::erase_if(inset, [](const BoxShadow& s) { return !s.inset; });
    for (auto& s : inset) s.colour.a *= std::min(1.0f, opacity);
    // The radius belongs to the box grown by the outset, so the inner box gets a smaller one to
    // stay concentric: radius 8 with outset 1 gives 7.
    cx.paint_shadows(bounds, Corners::all(std::max(0.0f, canvas.radius - o)), inset);
}

namespace {

// Every parameter byte for byte: equal keys paint equal pixels in equal boxes.
std::string canvas_key(const FillCanvas& canvas) {
    std::string key("fill:");
    const auto put = [&key](const auto& v) {
        key.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    // Written field by field, as the raw bytes of a whole Rgb could include padding, which may
    // differ between equal colours.
    const auto put_rgb = [&put](const Rgb& c) {
        put(c.r);
        put(c.g);
        put(c.b);
        put(c.a);
    };
    for (const Fill& fill : canvas.fills) {
        if (const auto* solid = std::get_if<Rgb>(&fill.layer)) {
            key += 's';
            put_rgb(*solid);
        } else {
            const auto& linear = std::get<LinearFill>(fill.layer);
            key += 'l';
            put(linear.angle);
            // The number of stops varies, so the `;` after them marks the end of the layer.
            for (const GradientStop& stop : linear.stops) {
                put_rgb(stop.colour);
                put(stop.position);
            }
            key += ';';
        }
    }
    key += '|';
    for (const Shadow& shadow : canvas.shadows) {
        put(shadow.x);
        put(shadow.y);
        put(shadow.blur);
        put(shadow.spread);
        put_rgb(shadow.colour);
        put(shadow.inset);
    }
    key += '|';
    // A new field of FillCanvas that affects painting has to be added to this key as well, or a
    // change to it would leave the old picture on screen.
    put(canvas.radius);
    put(canvas.outset);
    put(canvas.opacity);
    return key;
}

}  // namespace

Element fill_canvas(FillCanvas canvas) {
    // Built while the canvas is still whole, as the next statement moves it into the callback. The
    // callback keeps its own copy of the key.
    std::string key = canvas_key(canvas);
    // Made before the key is handed on: the call's arguments have no order.
    PaintFn paint = [canvas = std::move(canvas), key](PaintCx& cx, const QRectF& bounds) {
        // Fills reach out by the outset; inset shadows stay within the bounds.
        const float o = std::max(0.0f, canvas.outset);
        cx.paint_kept(key, bounds.adjusted(-o, -o, o, o),
                      [&](PaintCx& layer) { paint_fill_canvas(canvas, bounds, layer); });
    };
    return paint_box(std::move(paint), std::move(key));
}

// Cuts the strip into segments between neighbouring stops and draws the full box once per segment
// under a mask, so the rounded corners keep their shape. Stop positions run from x0 to x1, which
// may reach beyond the box.
void paint_stop_gradient(PaintCx& cx, const QRectF& bounds, const Corners& radii,
                         std::span<const GradientStop> stops, float x0, float x1, float clip_left,
                         float clip_right) {
    if (stops.empty() || x1 - x0 <= 0.0f || bounds.width() <= 0.0) return;
    const float span = x1 - x0;
    const auto left = static_cast<float>(bounds.left());
    const auto right = static_cast<float>(bounds.right());
    // Only the overlap of the clip range and the box can show.
    const float window_left = std::max(clip_left, left);
    const float window_right = std::min(clip_right, right);
    constexpr float kInf = std::numeric_limits<float>::infinity();

    struct Segment {
        float start, end;
        Rgb from, to;
    };
    std::vector<Segment> segments;
    const std::size_t n = stops.size();
    const auto at = [&](std::size_t i) { return x0 + stops[i].position * span; };
    // The first and last colours continue without end on either side, covering whatever part of
    // the box the stops do not reach.
    segments.push_back({-kInf, at(0), stops[0].colour, stops[0].colour});
    for (std::size_t i = 1; i < n; ++i) {
        segments.push_back({at(i - 1), at(i), stops[i - 1].colour, stops[i].colour});
    }
    segments.push_back({at(n - 1), kInf, stops[n - 1].colour, stops[n - 1].colour});

    const auto w = static_cast<float>(bounds.width());
    for (const auto& seg : segments) {
        const float a = std::max(seg.start, window_left);
        const float b = std::min(seg.end, window_right);
        // Drops segments outside the window, and the empty one between two stops at the same
        // place, which leaves a hard edge there.
        if (b - a <= 0.0f) continue;
        if (seg.from.a <= 0.0f && seg.to.a <= 0.0f) continue;
        // At the box's own edges the mask reaches one pixel further, so it does not cut the
        // antialiased rim. Between segments it ends exactly at the stop, so neighbours do not
        // overlap.
        const float mask_left = a > left ? a : left - 1.0f;
        const float mask_right = b < right ? b : right + 1.0f;
        cx.push_content_mask(
            QRectF(mask_left, bounds.top() - 1.0, mask_right - mask_left, bounds.height() + 2.0));
        const bool finite = std::isfinite(seg.start) && std::isfinite(seg.end);
        if (seg.from != seg.to && finite) {
            // The quad spans the whole box, so the segment's ends are given as fractions of its
            // width and may fall outside 0..1. In a box at 100 with width 200, a segment from 50
            // to 150 runs from -0.25 to 0.25.
            cx.paint_quad({bounds, radii,
                           css_linear_gradient(90.0f, {seg.from, (seg.start - left) / w},
                                               {seg.to, (seg.end - left) / w}, w,
                                               static_cast<float>(bounds.height()))});
        } else {
            cx.paint_quad({bounds, radii, Rgb::to_hsla(seg.from)});
        }
        // Pairs with the push above; the skips all come before that push, so the mask stack stays
        // balanced.
        cx.pop_content_mask();
    }
}

}  // namespace zm_ui::draw
