#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <array>
#include <utility>
#include <variant>

class QPainter;

namespace zm_ui::draw {

// The drawing engine's colour: hue as a fraction of a turn, saturation,
// lightness and alpha, each 0..1.
struct Hsla {
    float h = 0.0f;
    float s = 0.0f;
    float l = 0.0f;
    float a = 0.0f;

    QColor to_qcolor() const;
    friend bool operator==(const Hsla&, const Hsla&) = default;
};

inline constexpr Hsla kTransparent{};

// Radii of the four corners: top-left, top-right, bottom-right, bottom-left.
struct Corners {
    float top_left = 0.0f;
    float top_right = 0.0f;
    float bottom_right = 0.0f;
    float bottom_left = 0.0f;

    static constexpr Corners all(float r) { return {r, r, r, r}; }
    bool uniform() const {
        return top_left == top_right && top_left == bottom_right && top_left == bottom_left;
    }
    float max() const;
    bool any() const { return max() > 0.0f; }
    friend bool operator==(const Corners&, const Corners&) = default;
};

// The outline of a box with rounded corners; radii that do not fit are scaled
// down together, as CSS does.
QPainterPath rounded_rect_path(const QRectF& box, const Corners& radii);

// Whether the painter repaints only where no rounded corner of `box` cuts it
// off: its clip lies within the box shrunk by the largest radius on one axis
// or the other. A partial repaint there covers whole pixels of the box.
bool repaints_within_straight_part(const QPainter& painter, const QRectF& box,
                                   const Corners& radii);

struct ColourStop {
    Hsla colour;
    float position = 0.0f;
    friend bool operator==(const ColourStop&, const ColourStop&) = default;
};

// A two-stop linear gradient with the geometry of CSS linear-gradient(<angle>):
// 0 degrees points up, 90 right; stop positions are fractions of the gradient
// line, whose length makes the first and last positions touch the box corners.
struct LinearGradient {
    float angle = 180.0f;
    std::array<ColourStop, 2> stops{};
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

// Start and end points of the CSS gradient line of `angle` degrees over `box`.
std::pair<QPointF, QPointF> gradient_line(float angle, const QRectF& box);

using QuadBackground = std::variant<Hsla, LinearGradient>;

// A box shadow. `blur_radius` is the Gaussian's standard deviation (half the
// CSS blur value).
struct BoxShadow {
    Hsla colour;
    QPointF offset;
    float blur_radius = 0.0f;
    float spread_radius = 0.0f;
    bool inset = false;
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// A filled rounded box with an optional border.
struct Quad {
    Quad(const QRectF& bounds_, const Corners& radii_, QuadBackground background_,
         float border_width_ = 0.0f, Hsla border_colour_ = {})
        : bounds(bounds_),
          radii(radii_),
          background(background_),
          border_width(border_width_),
          border_colour(border_colour_) {}

    QRectF bounds;
    Corners radii;
    QuadBackground background;
    float border_width;
    Hsla border_colour;
};

}  // namespace zm_ui::draw
