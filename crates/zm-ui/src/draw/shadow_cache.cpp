#include "zm_ui/draw/shadow_cache.h"

#include <QRegion>
#include <algorithm>
#include <cmath>
#include <vector>

#include "draw/blit.h"

namespace zm_ui::draw {

namespace {

int quantise(float v) {
    return static_cast<int>(std::lround(static_cast<double>(v) * 64.0));
}
float unquantise(int v) {
    return static_cast<float>(v) / 64.0f;
}

// One pass of a box of radius r along each row of a width × lines plane. Each
// row is first copied with its clamped edges into `buf`, so the running sum
// needs no bounds checks.
void box_rows(const std::vector<float>& in, std::vector<float>& out, int width, int lines, int r,
              std::vector<float>& buf) {
    const float inv = 1.0f / static_cast<float>(2 * r + 1);
    const int n = width + 2 * r + 1;
    buf.resize(static_cast<std::size_t>(n));
    for (int line = 0; line < lines; ++line) {
        const float* src = in.data() + static_cast<std::size_t>(line) * width;
        float* dst = out.data() + static_cast<std::size_t>(line) * width;
        for (int i = 0; i < n; ++i) buf[i] = src[std::clamp(i - r, 0, width - 1)];
        float acc = 0.0f;
        for (int i = 0; i <= 2 * r; ++i) acc += buf[i];
        for (int i = 0; i < width; ++i) {
            dst[i] = acc * inv;
            acc += buf[i + 2 * r + 1] - buf[i];
        }
    }
}

// out (height × width) = in (width × height) transposed, in cache-sized tiles.
void transpose(const std::vector<float>& in, std::vector<float>& out, int width, int height) {
    constexpr int kTile = 32;
    for (int y0 = 0; y0 < height; y0 += kTile) {
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int y1 = std::min(height, y0 + kTile);
            const int x1 = std::min(width, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    out[static_cast<std::size_t>(x) * height + y] =
                        in[static_cast<std::size_t>(y) * width + x];
                }
            }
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

// The shape's coverage (1 inside) as a plane of `size`, drawn through an image
// over `pixels`; both buffers are reused from mask to mask (fresh large
// allocations cost a page fault per page).
void coverage(const QSize& size, const QRectF& shape, float radius, bool hole,
              std::vector<uchar>& pixels, std::vector<float>& plane) {
    pixels.resize(static_cast<std::size_t>(size.width()) * size.height() * 4);
    QImage img(pixels.data(), size.width(), size.height(), size.width() * 4,
               QImage::Format_ARGB32_Premultiplied);
    img.fill(hole ? Qt::black : Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        if (hole) p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.fillPath(rounded_rect_path(shape, Corners::all(radius)), Qt::black);
    }
    plane.resize(static_cast<std::size_t>(size.width()) * size.height());
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            plane[static_cast<std::size_t>(y) * size.width() + x] =
                static_cast<float>(qAlpha(row[x])) / 255.0f;
        }
    }
}

QImage to_mask(const std::vector<float>& plane, const QSize& size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const float a = plane[static_cast<std::size_t>(y) * size.width() + x];
            // a ≥ 0 up to rounding noise: adding a half rounds as lround does.
            row[x] = qRgba(0, 0, 0, std::clamp(static_cast<int>(a * 255.0f + 0.5f), 0, 255));
        }
    }
    return img;
}

// `out` = the colour (premultiplied) times the alpha of `mask`, read from
// `from` on; pixels beyond the mask get nothing.
void tint_mask(const QImage& mask, QPoint from, const QColor& colour, QImage& out) {
    const QRgb c = qPremultiply(colour.rgba());
    const uint ca = qAlpha(c);
    const uint cr = qRed(c);
    const uint cg = qGreen(c);
    const uint cb = qBlue(c);
    const auto mul = [](uint v, uint a) { return (v * a + 127u) / 255u; };
    const int width = out.width();
    // The columns of `out` that fall within the mask.
    const int begin = std::clamp(-from.x(), 0, width);
    const int end = std::clamp(mask.width() - from.x(), begin, width);
    for (int y = 0; y < out.height(); ++y) {
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        const int my = from.y() + y;
        if (my < 0 || my >= mask.height()) {
            std::fill(dst, dst + width, QRgb(0));
            continue;
        }
        const auto* src = reinterpret_cast<const QRgb*>(mask.constScanLine(my));
        std::fill(dst, dst + begin, QRgb(0));
        for (int x = begin; x < end; ++x) {
            const uint a = qAlpha(src[from.x() + x]);
            dst[x] = qRgba(static_cast<int>(mul(cr, a)), static_cast<int>(mul(cg, a)),
                           static_cast<int>(mul(cb, a)), static_cast<int>(mul(ca, a)));
        }
        std::fill(dst + end, dst + width, QRgb(0));
    }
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

// Wide blurs snap to half a point: a tween of a shadow's blur then reuses a
// few masks instead of blurring a new one every frame, and a quarter point of
// deviation more or less cannot be seen at that width.
float mask_sigma(float blur) {
    const float sigma = std::max(0.0f, blur);
    return sigma < 2.0f ? sigma : std::round(sigma * 2.0f) / 2.0f;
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

// How one shadow's mask is drawn: its blur margin and corner in device pixels,
// whether a nine-patch serves (the box holds both corners and the blur) or the
// mask is of the box's exact size, and the mask's key.
struct MaskPlan {
    int margin;
    int corner;
    bool patch;
    ShadowCache::Key key;
};
MaskPlan plan_mask(float radius, float sigma, float spread, float scale, float corner_px,
                   bool inset, QSize device) {
    const int margin = static_cast<int>(std::ceil(3.0f * sigma * scale));
    const int corner = static_cast<int>(std::ceil(corner_px));
    const int side = 2 * corner + 2 * margin + 1;
    const bool patch = device.width() >= side && device.height() >= side;
    return {margin,
            corner,
            patch,
            {quantise(radius), quantise(sigma), quantise(spread), quantise(scale), inset,
             patch ? 0 : device.width(), patch ? 0 : device.height()}};
}

}  // namespace

namespace {

// The blur with caller-owned scratch buffers.
void blur_with(std::vector<float>& plane, int width, int height, float sigma,
               std::vector<float>& tmp, std::vector<float>& row) {
    if (sigma <= 0.0f || width <= 0 || height <= 0) return;
    tmp.resize(plane.size());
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
    // Box passes along rows, then along the columns of the transposed plane:
    // the two axes commute, and every pass reads memory in order.
    const auto widths = box_widths(sigma);
    for (const int w : widths) {
        box_rows(plane, tmp, width, height, (w - 1) / 2, row);
        std::swap(plane, tmp);
    }
    transpose(plane, tmp, width, height);
    for (const int w : widths) {
        box_rows(tmp, plane, height, width, (w - 1) / 2, row);
        std::swap(plane, tmp);
    }
    transpose(tmp, plane, height, width);
}

}  // namespace

void blur_alpha(std::vector<float>& plane, int width, int height, float sigma) {
    std::vector<float> tmp;
    std::vector<float> row;
    blur_with(plane, width, height, sigma, tmp, row);
}

const QImage& ShadowCache::mask(const Key& key) {
    if (const QImage* kept = masks_.find(key)) {
        ++hits_;
        return *kept;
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
    coverage(size, QRectF(m, m, shape.width(), shape.height()), shape_radius, inset,
             scratch_.pixels, scratch_.plane);
    blur_with(scratch_.plane, size.width(), size.height(), sigma, scratch_.tmp, scratch_.row);
    return masks_.store(key, to_mask(scratch_.plane, size));
}

const QPainterPath& ShadowCache::ring(QPointF origin, const QRectF& shape,
                                      const Corners& shape_radii, const QRectF& cut,
                                      const Corners& cut_radii) {
    const auto q = [](double v) { return quantise(static_cast<float>(v)); };
    const QRectF s = shape.translated(-origin);
    const QRectF c = cut.translated(-origin);
    const RingKey key{q(s.x()),
                      q(s.y()),
                      q(s.width()),
                      q(s.height()),
                      quantise(shape_radii.top_left),
                      quantise(shape_radii.top_right),
                      quantise(shape_radii.bottom_right),
                      quantise(shape_radii.bottom_left),
                      q(c.x()),
                      q(c.y()),
                      q(c.width()),
                      q(c.height()),
                      quantise(cut_radii.top_left),
                      quantise(cut_radii.top_right),
                      quantise(cut_radii.bottom_right),
                      quantise(cut_radii.bottom_left)};
    if (const auto it = rings_.find(key); it != rings_.end()) return it->second;
    // Made from the key itself, so that a ring is the same whichever box made it first.
    const auto rect = [&](std::size_t at) {
        return QRectF(unquantise(key[at]), unquantise(key[at + 1]), unquantise(key[at + 2]),
                      unquantise(key[at + 3]));
    };
    const auto radii = [&](std::size_t at) {
        return Corners{unquantise(key[at]), unquantise(key[at + 1]), unquantise(key[at + 2]),
                       unquantise(key[at + 3])};
    };
    if (rings_.size() >= 64) rings_.clear();
    return rings_[key] = rounded_rect_path(rect(0), radii(4))
                             .subtracted(rounded_rect_path(rect(8), radii(12)));
}

void ShadowCache::drop_unused() {
    masks_.drop_unused();
    composed_.drop_unused();
    if (misses_ == misses_at_drop_) scratch_ = {};
    misses_at_drop_ = misses_;
}

void ShadowCache::clear() {
    masks_.clear();
    composed_.clear();
    rings_.clear();
    scratch_ = {};
    misses_at_drop_ = misses_;
}

void ShadowCache::paint(QPainter& painter, float scale, const QRectF& box, const Corners& radii,
                        const BoxShadow& shadow) {
    if (shadow.colour.a <= 0.0f || box.isEmpty()) return;
    const QColor colour = shadow.colour.to_qcolor();
    const float spread = shadow.spread_radius;
    const float sigma = mask_sigma(shadow.blur_radius);
    const QPainterPath box_path = rounded_rect_path(box, radii);

    if (!shadow.inset) {
        const QRectF shape =
            box.translated(shadow.offset).adjusted(-spread, -spread, spread, spread);
        if (shape.isEmpty()) return;
        // Outer shadows never show under the box: a repaint that lies inside
        // it has nothing of them to draw.
        if (repaints_within_straight_part(painter, box, radii)) return;
        const bool clipped = painter.hasClipping();
        const QRectF clip = clipped ? painter.clipBoundingRect() : QRectF();
        if (sigma <= 0.0f) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            if (shadow.offset.isNull() && spread >= 0.0f) {
                // The box lies inside the grown shape: an even-odd ring is the
                // difference, without the cost of a path subtraction.
                QPainterPath even_odd = rounded_rect_path(shape, grow(radii, spread));
                even_odd.addPath(box_path);
                even_odd.setFillRule(Qt::OddEvenFill);
                painter.fillPath(even_odd, colour);
            } else {
                const QPainterPath& cut_out =
                    ring(box.topLeft(), shape, grow(radii, spread), box, radii);
                painter.translate(box.topLeft());
                painter.fillPath(cut_out, colour);
            }
            painter.restore();
            return;
        }
        const QRect device = snapped(QRectF(shape.topLeft() * scale, shape.size() * scale));
        if (device.isEmpty()) return;
        const float radius = radii.max();
        const float shape_radius = (radius > 0.0f ? std::max(0.0f, radius + spread) : 0.0f) * scale;
        const auto [m, r, patch, key] =
            plan_mask(radius, sigma, spread, scale, shape_radius, false, device.size());
        const QRect outer = device.adjusted(-m, -m, m, m);
        if (clipped && !outer.intersects(
                           QRectF(clip.topLeft() * scale, clip.size() * scale).toAlignedRect())) {
            return;
        }
        // The tinted shadow with the box cut out is kept as it is drawn: the
        // same box with the same shadow (a dialog card frame after frame) is
        // then one copy of the pixels the painter's clip lets through.
        const QPointF at = box.topLeft() * scale - QPointF(outer.topLeft());
        const Composed composed_key{key,
                                    outer.width(),
                                    outer.height(),
                                    quantise(static_cast<float>(at.x())),
                                    quantise(static_cast<float>(at.y())),
                                    quantise(static_cast<float>(box.width() * scale)),
                                    quantise(static_cast<float>(box.height() * scale)),
                                    {quantise(radii.top_left), quantise(radii.top_right),
                                     quantise(radii.bottom_right), quantise(radii.bottom_left)},
                                    colour.rgba(),
                                    0,
                                    0};
        // Tints the mask over `area` (device pixels) into `made` and cuts the box out.
        const auto compose = [&](QImage& made, const QRect& area) {
            if (patch) {
                made.fill(Qt::transparent);
            } else {
                // An exact mask covers the layer pixel for pixel: tint it in one pass.
                tint_mask(mask(key), area.topLeft() - outer.topLeft(), colour, made);
            }
            QPainter lp(&made);
            if (patch) {
                lp.translate(outer.topLeft() - area.topLeft());
                draw_nine_patch(lp, mask(key), r + 2 * m, QRect(QPoint(0, 0), outer.size()));
                lp.resetTransform();
                lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
                lp.fillRect(made.rect(), colour);
            }
            lp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            lp.setRenderHint(QPainter::Antialiasing);
            lp.translate(-area.x(), -area.y());
            lp.scale(scale, scale);
            lp.fillPath(box_path, Qt::black);
            lp.end();
            made.setDevicePixelRatio(scale);
        };
        if (const QImage* kept = composed_.find(composed_key)) {
            blit_within_clip(painter, outer.topLeft(), *kept);
            return;
        }
        const QRect clip_device =
            clipped ? QRectF(clip.topLeft() * scale, clip.size() * scale).toAlignedRect() : outer;
        if (composed_.seen_before(composed_key)) {
            // The same shadow a second time (a dialog card repainted, a card's
            // edge under a tween nearby): keep all of it for the frames that
            // repaint it again.
            QImage made(outer.size(), QImage::Format_ARGB32_Premultiplied);
            compose(made, outer);
            blit_within_clip(painter, outer.topLeft(),
                             composed_.store(composed_key, std::move(made)));
            return;
        }
        // Compose in a reused buffer only what the clip lets through, and
        // nothing of the box's straight inner part, where the shadow is cut away.
        QRegion visible(outer & clip_device);
        const double c = radii.max();
        const QRectF inner = box.adjusted(c, c, -c, -c);
        if (!inner.isEmpty()) {
            const int x0 = static_cast<int>(std::ceil(inner.left() * scale));
            const int y0 = static_cast<int>(std::ceil(inner.top() * scale));
            const int x1 = static_cast<int>(std::floor(inner.right() * scale));
            const int y1 = static_cast<int>(std::floor(inner.bottom() * scale));
            if (x1 > x0 && y1 > y0) visible -= QRect(x0, y0, x1 - x0, y1 - y0);
        }
        for (const QRect& band : visible) {
            scratch_.layer.resize(static_cast<std::size_t>(band.width()) * band.height() * 4);
            QImage made(scratch_.layer.data(), band.width(), band.height(), band.width() * 4,
                        QImage::Format_ARGB32_Premultiplied);
            compose(made, band);
            painter.drawImage(QPointF(band.x(), band.y()) / scale, made);
        }
        return;
    }

    const QRectF hole = box.adjusted(spread, spread, -spread, -spread).translated(shadow.offset);
    const Corners hole_radii = shrink(radii, spread);
    if (sigma <= 0.0f) {
        // A repaint within the hole's straight part has nothing of the ring to draw.
        if (repaints_within_straight_part(painter, hole, hole_radii)) return;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        if (hole.isEmpty()) {
            painter.fillPath(box_path, colour);
        } else {
            const QPainterPath& cut_out = ring(box.topLeft(), box, radii, hole, hole_radii);
            painter.translate(box.topLeft());
            painter.fillPath(cut_out, colour);
        }
        painter.restore();
        return;
    }
    const QRect area = QRectF(box.topLeft() * scale, box.size() * scale).toAlignedRect();
    if (area.isEmpty()) return;
    const QRect device =
        snapped(QRectF(hole.topLeft() * scale, hole.size() * scale)).translated(-area.topLeft());
    const bool has_hole = !hole.isEmpty() && !device.isEmpty();
    const float radius = radii.max();
    const auto [m, r, patch, key] = plan_mask(
        radius, sigma, spread, scale, std::max(0.0f, radius - spread) * scale, true, device.size());
    // The same box with the same shadow (a field or a card repainted under a
    // tween nearby) is one copy of the layer drawn before.
    const QPointF box_at = box.topLeft() * scale - QPointF(area.topLeft());
    const QPointF hole_at = hole.topLeft() * scale - QPointF(area.topLeft());
    const Composed inset_key{has_hole ? key : Key{},
                             area.width(),
                             area.height(),
                             quantise(static_cast<float>(box_at.x())),
                             quantise(static_cast<float>(box_at.y())),
                             quantise(static_cast<float>(box.width() * scale)),
                             quantise(static_cast<float>(box.height() * scale)),
                             {quantise(radii.top_left), quantise(radii.top_right),
                              quantise(radii.bottom_right), quantise(radii.bottom_left)},
                             colour.rgba(),
                             quantise(static_cast<float>(hole_at.x())),
                             quantise(static_cast<float>(hole_at.y()))};
    if (const QImage* kept = composed_.find(inset_key)) {
        blit_within_clip(painter, area.topLeft(), *kept);
        return;
    }
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::black);
    {
        QPainter lp(&layer);
        if (has_hole) {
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
    blit_within_clip(painter, area.topLeft(), composed_.store(inset_key, std::move(layer)));
}

}  // namespace zm_ui::draw
