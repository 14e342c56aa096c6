/*
 * Converts colours to Qt and supplies the box geometry that painting relies on: outlines, gradient
 * axes and the test for repaints clear of the corners. The functions hold no state; only the
 * repaint test looks at a painter, to read its clip.
 */
#include "zm_ui/draw/primitives.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace zm_ui::draw {

QColor Hsla::to_qcolor() const {
    const auto unit = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
    // The hue wraps round instead of being clamped: -0.25 becomes 0.75 and 1.0 becomes 0.
    double hue = static_cast<double>(h) - std::floor(static_cast<double>(h));
    if (s <= 0.0f) hue = -1.0;  // achromatic
    return QColor::fromHslF(static_cast<float>(hue), static_cast<float>(unit(s)),
                            static_cast<float>(unit(l)), static_cast<float>(unit(a)));
}

bool repaints_within_straight_part(const QPainter& painter, const QRectF& box,
                                   const Corners& radii) {
    if (!painter.hasClipping() || box.isEmpty()) return false;
    const QRectF clip = painter.clipBoundingRect();
    const double c = radii.max();
    // The largest radius serves for all corners. In a 100 by 50 box with radius 8, the clip must
    // lie within x 8..92 or within y 8..42.
    return box.adjusted(c, 0, -c, 0).contains(clip) || box.adjusted(0, c, 0, -c).contains(clip);
}

QPainterPath rounded_rect_path(const QRectF& box, const Corners& radii) {
    QPainterPath path;
    if (box.isEmpty()) return path;
    if (!radii.any()) {
        path.addRect(box);
        return path;
    }
    const double w = box.width();
    const double h = box.height();
    double tl = radii.top_left;
    double tr = radii.top_right;
    double br = radii.bottom_right;
    double bl = radii.bottom_left;
    double f = 1.0;
    const auto fit = [&f](double side, double a, double b) {
        // One factor shrinks all radii, which keeps their proportions: two radii of 80 on a side
        // of 100 give 0.625, so 50 each.
        if (a + b > side) f = std::min(f, side / (a + b));
    };
    fit(w, tl, tr);
    fit(w, bl, br);
    fit(h, tl, bl);
    fit(h, tr, br);
    tl *= f;
    tr *= f;
    br *= f;
    bl *= f;
    const double x = box.x();
    const double y = box.y();
    path.moveTo(x + tl, y);
    path.lineTo(x + w - tr, y);
    // Qt measures angles anticlockwise, so the negative sweep follows the clockwise outline.
    if (tr > 0) path.arcTo(QRectF(x + w - 2 * tr, y, 2 * tr, 2 * tr), 90, -90);
    path.lineTo(x + w, y + h - br);
    if (br > 0) path.arcTo(QRectF(x + w - 2 * br, y + h - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(x + bl, y + h);
    if (bl > 0) path.arcTo(QRectF(x, y + h - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(x, y + tl);
    if (tl > 0) path.arcTo(QRectF(x, y, 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

float Corners::max() const {
    return std::max({top_left, top_right, bottom_right, bottom_left});
}

std::pair<QPointF, QPointF> gradient_line(float angle, const QRectF& box) {
    const double theta = static_cast<double>(angle) * std::numbers::pi / 180.0;
    // Screen y grows downwards; CSS 0deg points up.
    const double dx = std::sin(theta);
    const double dy = -std::cos(theta);
    // Half the box's extent along the direction: a 200 by 100 box at 90 degrees gives 100.
    const double half = (std::abs(dx) * box.width() + std::abs(dy) * box.height()) / 2.0;
    const QPointF centre = box.center();
    return {centre - QPointF(dx * half, dy * half), centre + QPointF(dx * half, dy * half)};
}

}  // namespace zm_ui::draw
