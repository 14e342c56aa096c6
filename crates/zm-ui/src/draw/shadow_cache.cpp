#include "zm_ui/draw/shadow_cache.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zm_ui::draw {

namespace {

int quantise(float v) {
    return static_cast<int>(std::lround(static_cast<double>(v) * 64.0));
}
float unquantise(int v) {
    return static_cast<float>(v) / 64.0f;
}

// One pass of a box of radius r along rows (stride 1) or columns.
void box_pass(const std::vector<float>& in, std::vector<float>& out, int len, int lines, int step,
              int line_step, int r) {
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
    for (int line = 0; line < lines; ++line) {
        const int base = line * line_step;
        const auto at = [&](int i) { return in[base + std::clamp(i, 0, len - 1) * step]; };
        float acc = 0.0f;
        for (int i = -r; i <= r; ++i) acc += at(i);
        for (int i = 0; i < len; ++i) {
            out[base + i * step] = acc * inv;
            acc += at(i + r + 1) - at(i - r);
        }
    }
}

void gauss_pass(const std::vector<float>& in, std::vector<float>& out, int len, int lines, int step,
                int line_step, const std::vector<float>& kernel) {
    const int r = static_cast<int>(kernel.size() / 2);
    for (int line = 0; line < lines; ++line) {
        const int base = line * line_step;
        for (int i = 0; i < len; ++i) {
            float acc = 0.0f;
            for (int k = -r; k <= r; ++k) {
                acc += kernel[k + r] * in[base + std::clamp(i + k, 0, len - 1) * step];
            }
            out[base + i * step] = acc;
        }
    }
}

// Widths of three boxes whose convolution approximates a Gaussian of sigma.
std::array<int, 3> box_widths(float sigma) {
    constexpr int n = 3;
    const double s2 = static_cast<double>(sigma) * sigma;
    int wl = static_cast<int>(std::floor(std::sqrt(12.0 * s2 / n + 1.0)));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double m_ideal = (12.0 * s2 - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
    const long m = std::lround(m_ideal);
    std::array<int, 3> out{};
    for (int i = 0; i < n; ++i) out[i] = i < m ? wl : wu;
    return out;
}

// A premultiplied image whose alpha is the shape's coverage (1 inside).
std::vector<float> coverage(const QSize& size, const QRectF& shape, float radius, bool hole) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(hole ? Qt::black : Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        if (hole) p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.fillPath(rounded_rect_path(shape, Corners::all(radius)), Qt::black);
    }
    std::vector<float> plane(static_cast<std::size_t>(size.width()) * size.height());
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            plane[static_cast<std::size_t>(y) * size.width() + x] =
                static_cast<float>(qAlpha(row[x])) / 255.0f;
        }
    }
    return plane;
}

QImage to_mask(const std::vector<float>& plane, const QSize& size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const float a = plane[static_cast<std::size_t>(y) * size.width() + x];
            row[x] = qRgba(0, 0, 0, std::clamp(static_cast<int>(std::lround(a * 255.0f)), 0, 255));
        }
    }
    return img;
}

// Draws a nine-patch whose corners are `corner` pixels square into `target`.
void draw_nine_patch(QPainter& p, const QImage& patch, int corner, const QRect& target) {
    const int c = corner;
    const int w = target.width();
    const int h = target.height();
    const int x = target.x();
    const int y = target.y();
    const int mid_w = w - 2 * c;
    const int mid_h = h - 2 * c;
    const auto put = [&](QRect dst, QRect src) {
        if (dst.width() > 0 && dst.height() > 0) p.drawImage(dst, patch, src);
    };
    put({x, y, c, c}, {0, 0, c, c});
    put({x + w - c, y, c, c}, {c + 1, 0, c, c});
    put({x, y + h - c, c, c}, {0, c + 1, c, c});
    put({x + w - c, y + h - c, c, c}, {c + 1, c + 1, c, c});
    put({x + c, y, mid_w, c}, {c, 0, 1, c});
    put({x + c, y + h - c, mid_w, c}, {c, c + 1, 1, c});
    put({x, y + c, c, mid_h}, {0, c, c, 1});
    put({x + w - c, y + c, c, mid_h}, {c + 1, c, c, 1});
    put({x + c, y + c, mid_w, mid_h}, {c, c, 1, 1});
}

QRect snapped(const QRectF& r) {
    const int x = static_cast<int>(std::lround(r.x()));
    const int y = static_cast<int>(std::lround(r.y()));
    return {x, y, static_cast<int>(std::lround(r.right())) - x,
            static_cast<int>(std::lround(r.bottom())) - y};
}

Corners grow(const Corners& c, float by) {
    const auto g = [by](float r) { return r > 0.0f ? std::max(0.0f, r + by) : 0.0f; };
    return {g(c.top_left), g(c.top_right), g(c.bottom_right), g(c.bottom_left)};
}

Corners shrink(const Corners& c, float by) {
    const auto g = [by](float r) { return std::max(0.0f, r - by); };
    return {g(c.top_left), g(c.top_right), g(c.bottom_right), g(c.bottom_left)};
}

}  // namespace

void blur_alpha(std::vector<float>& plane, int width, int height, float sigma) {
    if (sigma <= 0.0f || width <= 0 || height <= 0) return;
    std::vector<float> tmp(plane.size());
    if (sigma < 2.0f) {
        const int r = static_cast<int>(std::ceil(3.0f * sigma));
        std::vector<float> kernel(static_cast<std::size_t>(2 * r + 1));
        float sum = 0.0f;
        for (int i = -r; i <= r; ++i) {
            kernel[i + r] = std::exp(-static_cast<float>(i * i) / (2.0f * sigma * sigma));
            sum += kernel[i + r];
        }
        for (float& k : kernel) k /= sum;
        gauss_pass(plane, tmp, width, height, 1, width, kernel);
        gauss_pass(tmp, plane, height, width, width, 1, kernel);
        return;
    }
    for (const int w : box_widths(sigma)) {
        const int r = (w - 1) / 2;
        box_pass(plane, tmp, width, height, 1, width, r);
        box_pass(tmp, plane, height, width, width, 1, r);
    }
}

const QImage& ShadowCache::mask(const Key& key) {
    ++tick_;
    if (auto it = entries_.find(key); it != entries_.end()) {
        ++hits_;
        it->second.used = tick_;
        return it->second.mask;
    }
    ++misses_;
    const auto [radius_q, blur_q, spread_q, scale_q, inset, exact_w, exact_h] = key;
    const float scale = unquantise(scale_q);
    const float sigma = unquantise(blur_q) * scale;
    const int m = static_cast<int>(std::ceil(3.0f * sigma));
    const float radius = unquantise(radius_q);
    const float spread = unquantise(spread_q);
    const float shape_radius = (inset ? std::max(0.0f, radius - spread)
                                      : (radius > 0.0f ? std::max(0.0f, radius + spread) : 0.0f)) *
                               scale;
    const int r = static_cast<int>(std::ceil(shape_radius));
    const int side = 2 * r + 2 * m + 1;
    const QSize shape = exact_w > 0 ? QSize(exact_w, exact_h) : QSize(side, side);
    const QSize size(shape.width() + 2 * m, shape.height() + 2 * m);
    auto plane = coverage(size, QRectF(m, m, shape.width(), shape.height()), shape_radius, inset);
    blur_alpha(plane, size.width(), size.height(), sigma);
    QImage made = to_mask(plane, size);
    evict(static_cast<std::size_t>(made.sizeInBytes()));
    bytes_ += static_cast<std::size_t>(made.sizeInBytes());
    auto& entry = entries_[key];
    entry.mask = std::move(made);
    entry.used = tick_;
    return entry.mask;
}

void ShadowCache::evict(std::size_t incoming) {
    while (!entries_.empty() && bytes_ + incoming > budget_) {
        const auto oldest = std::min_element(
            entries_.begin(), entries_.end(),
            [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        bytes_ -= static_cast<std::size_t>(oldest->second.mask.sizeInBytes());
        entries_.erase(oldest);
    }
}

void ShadowCache::paint(QPainter& painter, float scale, const QRectF& box, const Corners& radii,
                        const BoxShadow& shadow) {
    if (shadow.colour.a <= 0.0f || box.isEmpty()) return;
    const QColor colour = shadow.colour.to_qcolor();
    const float spread = shadow.spread_radius;
    const float sigma = std::max(0.0f, shadow.blur_radius);
    const QPainterPath box_path = rounded_rect_path(box, radii);

    if (!shadow.inset) {
        const QRectF shape =
            box.translated(shadow.offset).adjusted(-spread, -spread, spread, spread);
        if (shape.isEmpty()) return;
        if (sigma <= 0.0f) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(rounded_rect_path(shape, grow(radii, spread)).subtracted(box_path),
                             colour);
            painter.restore();
            return;
        }
        const int m = static_cast<int>(std::ceil(3.0f * sigma * scale));
        const QRect device = snapped(QRectF(shape.topLeft() * scale, shape.size() * scale));
        if (device.isEmpty()) return;
        const float radius = radii.max();
        const float shape_radius = (radius > 0.0f ? std::max(0.0f, radius + spread) : 0.0f) * scale;
        const int r = static_cast<int>(std::ceil(shape_radius));
        const int side = 2 * r + 2 * m + 1;
        const bool patch = device.width() >= side && device.height() >= side;
        const Key key{quantise(radius),
                      quantise(sigma),
                      quantise(spread),
                      quantise(scale),
                      false,
                      patch ? 0 : device.width(),
                      patch ? 0 : device.height()};
        const QImage& src = mask(key);
        const QRect outer = device.adjusted(-m, -m, m, m);
        QImage layer(outer.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter lp(&layer);
            if (patch) {
                draw_nine_patch(lp, src, r + 2 * m, QRect(QPoint(0, 0), outer.size()));
            } else {
                lp.drawImage(0, 0, src);
            }
            lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            lp.fillRect(layer.rect(), colour);
            lp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            lp.setRenderHint(QPainter::Antialiasing);
            lp.translate(-outer.x(), -outer.y());
            lp.scale(scale, scale);
            lp.fillPath(box_path, Qt::black);
        }
        layer.setDevicePixelRatio(scale);
        painter.drawImage(QPointF(outer.x(), outer.y()) / scale, layer);
        return;
    }

    const QRectF hole = box.adjusted(spread, spread, -spread, -spread).translated(shadow.offset);
    const Corners hole_radii = shrink(radii, spread);
    if (sigma <= 0.0f) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ring = box_path;
        if (!hole.isEmpty()) ring = box_path.subtracted(rounded_rect_path(hole, hole_radii));
        painter.fillPath(ring, colour);
        painter.restore();
        return;
    }
    const QRect area = QRectF(box.topLeft() * scale, box.size() * scale).toAlignedRect();
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::black);
    {
        QPainter lp(&layer);
        const QRect device = snapped(QRectF(hole.topLeft() * scale, hole.size() * scale))
                                 .translated(-area.topLeft());
        if (!hole.isEmpty() && !device.isEmpty()) {
            const int m = static_cast<int>(std::ceil(3.0f * sigma * scale));
            const float radius = radii.max();
            const int r = static_cast<int>(std::ceil(std::max(0.0f, radius - spread) * scale));
            const int side = 2 * r + 2 * m + 1;
            const bool patch = device.width() >= side && device.height() >= side;
            const Key key{quantise(radius),
                          quantise(sigma),
                          quantise(spread),
                          quantise(scale),
                          true,
                          patch ? 0 : device.width(),
                          patch ? 0 : device.height()};
            const QImage& src = mask(key);
            const QRect outer = device.adjusted(-m, -m, m, m);
            lp.setCompositionMode(QPainter::CompositionMode_Source);
            if (patch) {
                draw_nine_patch(lp, src, r + 2 * m, outer);
            } else {
                lp.drawImage(outer.topLeft(), src);
            }
        }
        lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        lp.fillRect(layer.rect(), colour);
        // Composition touches only what a path covers: clear the outside instead.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.translate(-area.x(), -area.y());
        lp.scale(scale, scale);
        QPainterPath outside;
        outside.addRect(QRectF(QPointF(area.topLeft()) / scale, QSizeF(area.size()) / scale)
                            .adjusted(-1, -1, 1, 1));
        outside.addPath(box_path);
        outside.setFillRule(Qt::OddEvenFill);
        lp.fillPath(outside, Qt::black);
    }
    layer.setDevicePixelRatio(scale);
    painter.drawImage(QPointF(area.x(), area.y()) / scale, layer);
}

}  // namespace zm_ui::draw
