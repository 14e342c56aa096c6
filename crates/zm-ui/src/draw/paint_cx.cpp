#include "zm_ui/draw/paint_cx.h"

#include <QLinearGradient>
#include <cmath>
#include <string>

#include "draw/blit.h"

namespace zm_ui::draw {

namespace {

// Qt wants stop positions in 0..1: the line is moved onto the stops instead.
QBrush gradient_brush(const LinearGradient& g, const QRectF& box) {
    const auto [start, end] = gradient_line(g.angle, box);
    const QPointF dir = end - start;
    const float p0 = g.stops[0].position;
    float p1 = g.stops[1].position;
    // A stop before the previous one sits on it (a hard edge).
    if (p1 <= p0) p1 = p0 + 1e-4f;
    QLinearGradient lg(start + dir * p0, start + dir * p1);
    lg.setColorAt(0.0, g.stops[0].colour.to_qcolor());
    lg.setColorAt(1.0, g.stops[1].colour.to_qcolor());
    lg.setSpread(QGradient::PadSpread);
    return QBrush(lg);
}

// The box within a border and its corners.
struct Inside {
    QRectF box;
    Corners radii;
};

Inside inside_border(const QRectF& bounds, const Corners& radii, float width) {
    const auto shrunk = [width](float r) { return std::max(0.0f, r - width); };
    return {bounds.adjusted(width, width, -width, -width),
            {shrunk(radii.top_left), shrunk(radii.top_right), shrunk(radii.bottom_right),
             shrunk(radii.bottom_left)}};
}

}  // namespace

PaintCx::PaintCx(QPainter& painter, float scale, PaintResources& resources, Canvas* window)
    : painter_(&painter), scale_(scale), resources_(&resources), window_(window) {}

void PaintCx::paint_quad(const Quad& quad) {
    if (quad.bounds.isEmpty()) return;
    QPainter& p = *painter_;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A repaint that lies within the straight part of a rounded box covers
    // only whole pixels of its fill: a rectangle fill paints the same, without
    // rasterising the outline of the whole box.
    const bool interior_only =
        quad.radii.any() && repaints_within_straight_part(p, quad.bounds, quad.radii);
    if (const auto* solid = std::get_if<Hsla>(&quad.background)) {
        // Square boxes take the rectangle fill, which a clip cuts down.
        if (solid->a > 0.0f && (interior_only || !quad.radii.any())) {
            p.fillRect(interior_only ? p.clipBoundingRect() : quad.bounds, solid->to_qcolor());
        } else if (solid->a > 0.0f) {
            p.fillPath(rounded_rect_path(quad.bounds, quad.radii), solid->to_qcolor());
        }
    } else {
        const QBrush brush = gradient_brush(std::get<LinearGradient>(quad.background), quad.bounds);
        if (interior_only) {
            p.fillRect(p.clipBoundingRect(), brush);
        } else {
            p.fillPath(rounded_rect_path(quad.bounds, quad.radii), brush);
        }
    }
    const Inside inside = inside_border(quad.bounds, quad.radii, quad.border_width);
    if (quad.border_width > 0.0f && quad.border_colour.a > 0.0f &&
        !repaints_within_straight_part(p, inside.box, inside.radii)) {
        QPainterPath ring = rounded_rect_path(quad.bounds, quad.radii);
        if (!inside.box.isEmpty()) ring.addPath(rounded_rect_path(inside.box, inside.radii));
        ring.setFillRule(Qt::OddEvenFill);
        p.fillPath(ring, quad.border_colour.to_qcolor());
    }
    p.restore();
}

void PaintCx::paint_border(const QRectF& bounds, const Corners& radii, float width,
                           const Hsla& colour) {
    if (width <= 0.0f || colour.a <= 0.0f) return;
    // A repaint within the straight part inside the border has none of it to draw.
    const Inside inside = inside_border(bounds, radii, width);
    if (repaints_within_straight_part(*painter_, inside.box, inside.radii)) return;
    std::string key("border:");
    for (const float v : {radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left,
                          width, colour.h, colour.s, colour.l, colour.a}) {
        key.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    paint_kept(key, bounds, [&](PaintCx& layer) {
        layer.paint_quad({bounds, radii, kTransparent, width, colour});
    });
}

void PaintCx::paint_shadows(const QRectF& bounds, const Corners& radii,
                            std::span<const BoxShadow> shadows) {
    for (const auto& shadow : shadows) {
        resources_->shadows.paint(*painter_, scale_, bounds, radii, shadow);
    }
}

void PaintCx::paint_kept(std::string_view key, const QRectF& extent,
                         const std::function<void(PaintCx&)>& paint) {
    QPainter& p = *painter_;
    const QTransform world = p.worldTransform();
    if (key.empty() || extent.isEmpty() || world.type() > QTransform::TxTranslate) {
        paint(*this);
        return;
    }
    const auto sixty_fourths = [](double v) { return static_cast<int>(std::lround(v * 64.0)); };
    // The device pixel the extent's top-left corner falls in, and where in it.
    const QPointF at = world.map(extent.topLeft()) * scale_;
    const int x = static_cast<int>(std::floor(at.x()));
    const int y = static_cast<int>(std::floor(at.y()));
    LayerKey layer_key{
        std::string(key),      sixty_fourths(extent.width()), sixty_fourths(extent.height()),
        sixty_fourths(scale_), sixty_fourths(at.x() - x),     sixty_fourths(at.y() - y)};
    LayerCache& layers = resources_->layers;
    const QImage* picture = layers.find(layer_key);
    QImage made;
    if (picture == nullptr) {
        // Painted as a picture even when it is not kept: composed apart from
        // what lies under it, and faded as a whole, it shows the same pixels
        // whether it is kept or not. Painted at the key's own place within the
        // pixel, so that a picture is the same whichever paint made it.
        const bool keep = layers.seen_before(layer_key);
        const QPointF phase(layer_key.phase_x / 64.0, layer_key.phase_y / 64.0);
        made = QImage(QSize(static_cast<int>(std::ceil(phase.x() + extent.width() * scale_)),
                            static_cast<int>(std::ceil(phase.y() + extent.height() * scale_))),
                      QImage::Format_ARGB32_Premultiplied);
        made.setDevicePixelRatio(scale_);
        made.fill(Qt::transparent);
        {
            QPainter layer_painter(&made);
            layer_painter.translate(phase / scale_ - extent.topLeft());
            PaintCx layer(layer_painter, scale_, *resources_, nullptr);
            paint(layer);
        }
        picture = keep ? &layers.store(layer_key, std::move(made)) : &made;
    }
    p.save();
    p.setWorldTransform(QTransform());
    blit_within_clip(p, QPoint(x, y), *picture);
    p.restore();
}

void PaintCx::paint_svg(std::string_view asset, const QRectF& bounds, const Hsla& colour) {
    const QSize device(static_cast<int>(std::lround(bounds.width() * scale_)),
                       static_cast<int>(std::lround(bounds.height() * scale_)));
    const QImage* image = resources_->assets.svg(asset, device, colour);
    if (!image) return;
    painter_->drawImage(bounds, *image);
}

void PaintCx::paint_image(const QImage& image, const QRectF& bounds) {
    painter_->save();
    painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    painter_->drawImage(bounds, image);
    painter_->restore();
}

void PaintCx::paint_asset_image(std::string_view asset, const QRectF& bounds) {
    // Scaled once to the device size: a frame then copies only the pixels it
    // repaints instead of resampling the whole picture.
    const QSize device(static_cast<int>(std::lround(bounds.width() * scale_)),
                       static_cast<int>(std::lround(bounds.height() * scale_)));
    // The cache keeps no transparent margins: the picture starts at `kept`.
    QPoint kept;
    const QImage* image = resources_->assets.image(asset, device, &kept);
    if (image == nullptr) return;
    QPainter& p = *painter_;
    const QTransform world = p.worldTransform();
    if (world.type() > QTransform::TxTranslate) {
        const double sx = bounds.width() / device.width();
        const double sy = bounds.height() / device.height();
        p.drawImage(QRectF(bounds.x() + kept.x() * sx, bounds.y() + kept.y() * sy,
                           image->width() * sx, image->height() * sy),
                    *image);
        return;
    }
    // Copied pixel for pixel at the nearest device pixel: a large picture (the
    // backdrop, the drifting glow) then blends row by row instead of going
    // through the scaling path at a fraction of a pixel.
    const QPointF at = world.map(bounds.topLeft()) * scale_;
    // A view of the cached pixels at the painter's scale (no copy is made).
    QImage device_pixels(image->constBits(), image->width(), image->height(), image->bytesPerLine(),
                         image->format());
    device_pixels.setDevicePixelRatio(scale_);
    p.save();
    p.setWorldTransform(QTransform());
    blit_within_clip(
        p,
        QPoint(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y()))) + kept,
        device_pixels);
    p.restore();
}

void PaintCx::paint_line(const ShapedLine& line, QPointF top_left, float line_height) {
    line.draw(*painter_, top_left, line_height);
}

void PaintCx::push_content_mask(const QRectF& mask) {
    const QRectF placed = painter_->worldTransform().mapRect(mask);
    masks_.push_back(masks_.empty() ? placed : masks_.back().intersected(placed));
    apply_mask();
}

void PaintCx::pop_content_mask() {
    if (!masks_.empty()) masks_.pop_back();
    apply_mask();
}

std::optional<QRectF> PaintCx::content_mask() const {
    if (masks_.empty()) return std::nullopt;
    return painter_->worldTransform().inverted().mapRect(masks_.back());
}

void PaintCx::push_offset(QPointF offset) {
    offsets_.push_back(offset);
    painter_->translate(offset);
}

void PaintCx::pop_offset() {
    if (offsets_.empty()) return;
    painter_->translate(-offsets_.back());
    offsets_.pop_back();
}

void PaintCx::set_base_clip(const QRegion& region) {
    base_clip_ = region;
    apply_mask();
}

void PaintCx::apply_mask() {
    // The base clip and the masks are in window coordinates: set them there.
    const QTransform world = painter_->worldTransform();
    const bool moved = !world.isIdentity();
    if (moved) painter_->setWorldTransform(QTransform());
    // Masks narrow the base clip (the part of a frame painted again), never widen it.
    if (base_clip_) {
        painter_->setClipRegion(*base_clip_);
        if (!masks_.empty()) painter_->setClipRect(masks_.back(), Qt::IntersectClip);
    } else if (masks_.empty()) {
        painter_->setClipping(false);
    } else {
        painter_->setClipRect(masks_.back());
    }
    if (moved) painter_->setWorldTransform(world);
}

}  // namespace zm_ui::draw
