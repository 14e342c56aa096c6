/*
 * Holds the tweened colours and shadow lists, image helpers and custom painting behind the play
 * panel. A transition keeps two end values and one animation running between them: callers give
 * set() the wanted value and then read value() for the same instant. SVG marks and skin heads are
 * turned into premultiplied images at device resolution, for the caller to cache. Text helpers
 * work on the cluster boundaries of a shaped line, to colour it along a gradient or to space its
 * letters. The button overlay is painted in layers whose order matters.
 */
#include "views/play_paint.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "theme.h"
#include "zm_log/logger.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/paint_cx.h"
#include "zm_ui/draw/text.h"

namespace zm_ui::views::play::paint {

namespace {

using draw::Rgb;
using draw::Shadow;

constexpr float kDegToRad = 0.017453292f;
constexpr float kOverlayRadius = 14.0f;

// Transparent at both ends and brightest in the middle, so the moving band has no hard edge.
constexpr std::array<draw::GradientStop, 3> kSweep{{{theme::kWhite.with_alpha(0.0f), 0.0f},
                                                    {theme::kWhite.with_alpha(0.2f), 0.5f},
                                                    {theme::kWhite.with_alpha(0.0f), 1.0f}}};
constexpr std::array<draw::GradientStop, 2> kProgress{
    {{theme::kAccent, 0.0f}, {theme::kAccentLight, 1.0f}}};

// Lists of different length compare as unequal; the four-iterator form of std::equal checks that
// without reading past the shorter one.
bool same_list(std::span<const Shadow> a, std::span<const Shadow> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Rounds half away from zero into a pixel count of at least 1, capped at `cap`.
std::int64_t device_pixels(float logical, float scale, std::int64_t cap) {
    // The product is limited before the cast, because converting a double too large for the
    // integer type is undefined. For example, 26 at scale 1.25 is 32.5 and gives 33, while a size
    // of 0 gives 1.
    const double v = std::round(static_cast<double>(logical) * static_cast<double>(scale));
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min(v, 9.0e18)), 1, cap);
}

// Code point at `at` of valid UTF-8.
char32_t code_point(const std::string& s, std::size_t at) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // The lead byte tells how many bytes follow. A sequence cut off by the end of the string meets
    // none of the length checks and yields U+FFFD. The bytes E2 98 80 give 0x2000 + 0x600 + 0 =
    // U+2600.
    const unsigned char lead = b(at);
    if (lead < 0x80) return lead;
    if (lead < 0xE0 && at + 1 < s.size()) return char32_t((lead & 0x1F) << 6 | (b(at + 1) & 0x3F));
    if (lead < 0xF0 && at + 2 < s.size())
        return char32_t((lead & 0x0F) << 12 | (b(at + 1) & 0x3F) << 6 | (b(at + 2) & 0x3F));
    if (at + 3 < s.size())
        return char32_t((lead & 0x07) << 18 | (b(at + 1) & 0x3F) << 12 | (b(at + 2) & 0x3F) << 6 |
                        (b(at + 3) & 0x3F));
    return 0xFFFD;
}

bool is_emoji(char32_t c) {
    // The variation selector U+FE0F and the zero-width joiner U+200D count too, so a cluster that
    // starts with one of them is treated like the emoji it belongs to.
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || c == 0xFE0F ||
           c == 0x200D;
}

}  // namespace

ColorTransition ColorTransition::at(draw::Instant now, Rgb colour, float duration_ms,
                                    draw::Ease ease) {
    // Both ends hold the same colour, so value() returns it whatever the animation's progress.
    return {draw::Anim::fresh(now, duration_ms, ease), colour, colour};
}

// Retargets the tween. At progress 0 the colour is first, at 1 it is second, and the animation's
// target tells which of them is being approached. Three cases follow: already heading there,
// heading back to the other end, or a new colour.
void ColorTransition::set(draw::Instant now, Rgb colour, bool immediate) {
    const bool second_is_target = anim.to > 0.5f;
    const Rgb target = second_is_target ? second : first;
    const Rgb other = second_is_target ? first : second;
    if (colour == target) {
        // An unchanged target normally lets the tween run on. To finish it at once, the target is
        // moved away and back, so that the second call is a real change of target and jumps there.
        if (immediate && anim.is_running(now)) {
            const float to = anim.to;
            anim.animate_to(now, to + 1.0f, true);
            anim.animate_to(now, to, true);
        }
        return;
    }
    // Turning back reuses the same two ends, so a tween interrupted halfway returns through the
    // colours it came by.
    if (colour == other) {
        anim.animate_to(now, second_is_target ? 0.0f : 1.0f, immediate);
        return;
    }
    // The colour on show now becomes the start, which avoids a visible jump. It must be read
    // before second is overwritten, because value() mixes both ends.
    first = value(now);
    second = colour;
    // Rewinds the animation to 0 without a visible step, then starts it towards 1. Going to 1
    // first ensures that the jump to 0 is a change of target even if 0 was the target before.
    anim.animate_to(now, 1.0f, true);
    anim.animate_to(now, 0.0f, true);
    anim.animate_to(now, 1.0f, immediate);
}

Rgb ColorTransition::value(draw::Instant now) const {
    const float x = anim.value(now);
    // The ends are returned exactly, without rounding from the interpolation, and an easing that
    // overshoots is held at the end colour.
    if (x <= 0.0f) return first;
    if (x >= 1.0f) return second;
    return Rgb::lerp(first, second, x);
}

ShadowTransition ShadowTransition::at(draw::Instant now, std::vector<Shadow> list,
                                      float duration_ms, draw::Ease ease) {
    return {list, list, draw::Anim::fresh(now, duration_ms, ease)};
}

// Follows the same three cases as ColorTransition::set(), comparing whole lists.
void ShadowTransition::set(draw::Instant now, std::vector<Shadow> list, bool immediate) {
    const bool second_is_target = anim.to > 0.5f;
    // These are references into the two ends, so they must not be used once first and second are
    // reassigned below.
    const auto& target = second_is_target ? second : first;
    const auto& other = second_is_target ? first : second;
    if (same_list(list, target)) {
        if (immediate && anim.is_running(now)) {
            const float to = anim.to;
            anim.animate_to(now, to + 1.0f, true);
            anim.animate_to(now, to, true);
        }
        return;
    }
    if (same_list(list, other)) {
        anim.animate_to(now, second_is_target ? 0.0f : 1.0f, immediate);
        return;
    }
    // The mix on show is stored before second is replaced, since value() reads both lists.
    first = value(now);
    second = std::move(list);
    anim.animate_to(now, 1.0f, true);
    anim.animate_to(now, 0.0f, true);
    anim.animate_to(now, 1.0f, immediate);
}

std::vector<Shadow> ShadowTransition::value(draw::Instant now) const {
    const float x = anim.value(now);
    if (x <= 0.0f) return first;
    if (x >= 1.0f) return second;
    return draw::lerp_shadows(first, second, x);
}

std::vector<Shadow> scale_shadow_alpha(std::span<const Shadow> list, float factor) {
    std::vector<Shadow> out(list.begin(), list.end());
    // Only the alpha changes, on a copy: 0.4 at factor 0.6 becomes 0.24, and offsets and blur stay
    // as they are.
    for (auto& s : out) s.colour.a *= factor;
    return out;
}

std::optional<QImage> rasterize_svg(const QByteArray& bytes, float width, float height,
                                    float scale) {
    QSvgRenderer renderer;
    if (!renderer.load(bytes) || !renderer.isValid()) {
        // The renderer gives no reason; the XML reader names a broken document's fault.
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd()) xml.readNext();
        const std::string why = xml.hasError() ? xml.errorString().toStdString() : "not an SVG";
        zm_log::warn("[UI] Failed to parse SVG: {}", why);
        return std::nullopt;
    }
    constexpr std::int64_t kCap = std::numeric_limits<std::int32_t>::max();
    // The panel's marks are small; a larger request is a bug, not a picture.
    const auto w =
        static_cast<int>(std::min<std::int64_t>(device_pixels(width, scale, kCap), 4096));
    // Each side is limited to 4096 on its own, so an oversized request can change the proportions.
    // An 18-unit logo at scale 1.5 gives 27 pixels.
    const auto h =
        static_cast<int>(std::min<std::int64_t>(device_pixels(height, scale, kCap), 4096));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        zm_log::warn("[UI] Failed to render SVG: {}", "no memory for the image");
        return std::nullopt;
    }
    // A new QImage has undefined contents, so it must be cleared before an SVG with transparent
    // areas is drawn on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, w, h));
    // Painting has to end before the image is handed out.
    painter.end();
    return image;
}

void round_corners(QImage& image, float radius) {
    if (radius <= 0.0f || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const float w = static_cast<float>(image.width());
    const float h = static_cast<float>(image.height());
    // A corner reaches at most the radius, rounded up, into the image, so only pixels within these
    // spans are visited.
    const int span_x = std::min(image.width(), static_cast<int>(std::ceil(radius)));
    const int span_y = std::min(image.height(), static_cast<int>(std::ceil(radius)));
    const auto fix = [&](int x, int y) {
        // Measured from the pixel's centre. A pixel in the middle band of either axis belongs to
        // no corner and is left alone.
        const float cx = static_cast<float>(x) + 0.5f;
        const float cy = static_cast<float>(y) + 0.5f;
        float mx = 0.0f;
        float my = 0.0f;
        if (cx < radius)
            mx = radius;
        else if (cx > w - radius)
            mx = w - radius;
        else
            return;
        if (cy < radius)
            my = radius;
        else if (cy > h - radius)
            my = h - radius;
        else
            return;
        const float d = std::hypot(cx - mx, cy - my);
        // Coverage falls from 1 to 0 over one pixel across the arc, which smooths the edge. With
        // radius 12, pixel (3, 3) is about 12.02 from the arc's centre and keeps 0.48, so alpha
        // 255 becomes 122; pixel (0, 0) is about 16.26 away and is cleared.
        const float coverage = std::clamp(radius - d + 0.5f, 0.0f, 1.0f);
        if (coverage >= 1.0f) return;
        // Premultiplied pixels: scaling every channel scales the alpha and
        // keeps the colour.
        QRgb& px = reinterpret_cast<QRgb*>(image.scanLine(y))[x];
        const float alpha = static_cast<float>(qAlpha(px));
        const int a = std::clamp(static_cast<int>(std::round(alpha * coverage)), 0, 255);
        // Handles zero alpha first, as the factor below divides by it.
        if (a == 0 || qAlpha(px) == 0) {
            px = 0;
            return;
        }
        // The factor uses the rounded alpha, so no colour channel can end up above it, as
        // premultiplied pixels require.
        const float k = static_cast<float>(a) / alpha;
        const auto ch = [k](int c) {
            return std::clamp(static_cast<int>(std::round(static_cast<float>(c) * k)), 0, 255);
        };
        px = qRgba(ch(qRed(px)), ch(qGreen(px)), ch(qBlue(px)), a);
    };
    for (int y = 0; y < image.height(); ++y) {
        const bool corner_row = y < span_y || y >= image.height() - span_y;
        if (!corner_row) continue;
        for (int x = 0; x < span_x; ++x) fix(x, y);
        // The right span starts no earlier than the left one ended. In an image 20 wide with a
        // span of 12 it starts at 12, not 8; otherwise the shared pixels would be faded twice.
        for (int x = std::max(span_x, image.width() - span_x); x < image.width(); ++x) fix(x, y);
    }
}

QImage skin_head_image(std::span<const std::uint8_t> head, float scale) {
    QImage big(80, 80, QImage::Format_ARGB32);
    big.fill(Qt::transparent);
    // Expects 8 by 8 pixels of four bytes in RGBA order, 256 bytes in all. Shorter data gives a
    // transparent image.
    if (head.size() >= 256) {
        for (int y = 0; y < 80; ++y) {
            auto* line = reinterpret_cast<QRgb*>(big.scanLine(y));
            for (int x = 0; x < 80; ++x) {
                // Each source pixel covers a 10 by 10 block: x = 25, y = 13 falls in column 2 of
                // row 1, so its bytes start at (8 + 2) * 4 = 40.
                const std::size_t i = static_cast<std::size_t>((y / 10) * 8 + x / 10) * 4;
                line[x] = qRgba(head[i], head[i + 1], head[i + 2], head[i + 3]);
            }
        }
    }
    const auto n =
        static_cast<int>(device_pixels(76.0f, scale, std::numeric_limits<std::int32_t>::max()));
    // Premultiplying comes before the smooth scaling, so the colour of transparent pixels does not
    // bleed into their neighbours.
    QImage out = big.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(n, n, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The radius is scaled because round_corners() works in device pixels.
    round_corners(out, 12.0f * scale);
    return out;
}

// Stops must be in ascending order of position. Values outside their range take the nearest end
// colour, and an empty list gives transparent black. In kSweep, t = 0.25 lies halfway to the
// middle stop and gives alpha 0.1.
Rgb gradient_colour(std::span<const draw::GradientStop> stops, float t) {
    if (stops.empty()) return Rgb{0, 0, 0, 0.0f};
    if (t <= stops.front().position) return stops.front().colour;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const auto& a = stops[i - 1];
        const auto& b = stops[i];
        if (t <= b.position) {
            const float span = b.position - a.position;
            const float f = span == 0.0f ? 1.0f : (t - a.position) / span;
            return Rgb::lerp(a.colour, b.colour, f);
        }
    }
    return stops.back().colour;
}

std::vector<draw::TextRun> gradient_text_runs(const draw::ShapedLine& line, const TextGradient& g,
                                              const std::string& family, float weight) {
    const float theta = g.angle * kDegToRad;
    // The gradient line is as long as the box's extent along the angle; the tiny minimum prevents
    // a division by zero for an empty box.
    const float length = std::max(
        std::abs(std::sin(theta)) * g.width + std::abs(std::cos(theta)) * g.height, 1.1920929e-7f);
    std::vector<draw::TextRun> runs;
    const auto& cuts = line.boundaries();
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const float x0 = line.x_for_byte(cuts[i]);
        const float x1 = line.x_for_byte(cuts[i + 1]);
        const float cx = (x0 + x1) / 2.0f;
        // Each cluster gets one colour, taken at its middle. At 90 degrees and width 200, a
        // cluster from 40 to 60 has cx = 50 and t = (50 - 100) / 200 + 0.5 = 0.25. Height plays no
        // part, so at 0 degrees the whole line takes the colour at 0.5.
        const float t = (cx - g.width / 2.0f) * std::sin(theta) / length + 0.5f;
        runs.push_back({cuts[i + 1] - cuts[i], family, weight, gradient_colour(g.stops, t).hsla()});
    }
    return runs;
}

draw::Element letter_spaced_text(draw::Canvas& window, std::string text, float size, float weight,
                                 float spacing, float box_height, draw::Rgb colour) {
    const draw::TextRun run{text.size(), draw::kInterfaceFamily, weight, theme::kText.hsla()};
    auto line = window.text_system().shape(text, std::span(&run, 1), size);
    // N clusters have N + 1 boundaries; the check keeps the unsigned subtraction from wrapping on
    // an empty list. Spacing is counted after the last cluster too, so five clusters spaced by 2
    // widen the box by 10.
    const std::size_t chars = line->boundaries().empty() ? 0 : line->boundaries().size() - 1;
    const float width = line->width() + spacing * static_cast<float>(chars);
    draw::Element box = draw::div();
    box.flex_none().w(draw::px(width)).h(draw::px(box_height));
    // The paint key names every input the callback draws from. Anything new that affects the
    // drawing has to be added to it as well.
    draw::Element canvas = draw::paint_box(
        [line, spacing, box_height, weight, colour](draw::PaintCx& cx, const QRectF& b) {
            auto& p = cx.painter();
            p.save();
            p.setFont(draw::make_font(draw::kInterfaceFamily, line->size(), weight));
            p.setPen(colour.hsla().to_qcolor());
            const auto& bytes = line->utf8();
            const auto& cuts = line->boundaries();
            // Centres ascent plus descent in the box. With height 20, ascent 12 and descent 4 the
            // baseline lies 2 + 12 = 14 below the top.
            const float baseline = static_cast<float>(b.top()) +
                                   (box_height - line->ascent() - line->descent()) / 2.0f +
                                   line->ascent();
            for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
                // A skipped emoji cluster still counts in i, so the text after it keeps its
                // position and a gap remains.
                if (is_emoji(code_point(bytes, cuts[i]))) continue;
                const float x = static_cast<float>(b.left()) + line->x_for_byte(cuts[i]) +
                                spacing * static_cast<float>(i);
                p.drawText(QPointF(x, baseline),
                           QString::fromUtf8(bytes.data() + cuts[i],
                                             static_cast<qsizetype>(cuts[i + 1] - cuts[i])));
            }
            p.restore();
        },
        draw::paint_key("spaced:" + text + '\0', size, weight, spacing, box_height, colour.r,
                        colour.g, colour.b, colour.a));
    canvas.absolute().top(draw::px(0)).left(draw::px(0)).w(draw::pct(100)).h(draw::pct(100));
    box.relative().child(std::move(canvas));
    return box;
}

// The layers go from bottom to top: the sweep, then the progress, then the fade, which has to
// cover both.
void paint_play_overlay(draw::PaintCx& cx, const QRectF& b, const PlayOverlay& o) {
    const auto radii = draw::Corners::all(kOverlayRadius);
    const float x = static_cast<float>(b.x());
    const float w = static_cast<float>(b.width());
    if (o.sweep) {
        // The band is as wide as the button. At -1 it lies just off the left edge, at 0 it fills
        // the button and at 1 it has left on the right.
        const float start = x + *o.sweep * w;
        draw::paint_stop_gradient(cx, b, radii, kSweep, start, start + w, x, x + w);
    }
    if (o.progress) {
        cx.paint_quad(draw::Quad(b, radii, theme::kBlack.with_alpha(0.2f).hsla()));
        // The gradient spans only the filled part, so its light end stays at the leading edge as
        // progress grows.
        const float f = std::clamp(*o.progress, 0.0f, 1.0f) * w;
        if (f > 0.0f) draw::paint_stop_gradient(cx, b, radii, kProgress, x, x + f, x, x + f);
    }
    // Dims by covering the button with the panel colour: opacity 0.6 paints that colour at alpha
    // 0.4.
    if (o.opacity < 1.0f)
        cx.paint_quad(draw::Quad(b, radii, theme::kPanel.with_alpha(1.0f - o.opacity).hsla()));
}

}  // namespace zm_ui::views::play::paint
