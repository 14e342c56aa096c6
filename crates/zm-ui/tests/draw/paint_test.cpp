#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "draw/blit.h"
#include "draw/fill.h"
#include "draw_support.h"

namespace zm_ui::draw {
namespace {

using draw::testing::colour_near;
using draw::testing::paint_image;
using draw::testing::pixel_at;

const QColor kBackdrop(20, 20, 20);

QColor mix(QColor a, QColor b, double t) {
    const auto m = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()));
}

// The largest difference of any channel between two images within a device rectangle.
int largest_difference(const QImage& a, const QImage& b, const QRect& device) {
    int largest = 0;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// Paints over the backdrop into a fresh image of `logical` size at `scale`,
// with the given resources, clip, world transform and opacity.
QImage paint_over_backdrop(QSize logical, float scale, draw::PaintResources& resources,
                           const std::function<void(draw::PaintCx&)>& paint,
                           const std::optional<QRegion>& clip = std::nullopt,
                           const QTransform& world = {}, double opacity = 1.0) {
    QImage image(logical * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(kBackdrop);
    QPainter painter(&image);
    painter.setWorldTransform(world);
    painter.setOpacity(opacity);
    draw::PaintCx cx(painter, scale, resources, nullptr);
    if (clip) cx.set_base_clip(*clip);
    paint(cx);
    return image;
}

// One fill over a 100 × 100 box at the origin.
QImage fill_box(const Fill& fill, float scale, float opacity = 1.0f) {
    return paint_image(
        {100, 100}, scale,
        [&](draw::PaintCx& cx) {
            paint_fills(cx, QRectF(0, 0, 100, 100), {}, std::span(&fill, 1), opacity);
        },
        kBackdrop);
}

// Drawing only the part of a picture within the clip shows the pixels drawing
// all of it does, wherever the clip falls.
TEST(DrawBlitTest, APictureDrawnWithinTheClipMatchesItDrawnWhole) {
    const struct {
        const char* name;
        std::optional<QRegion> clip;
    } cases[] = {
        {"no clip", std::nullopt},
        {"a strip inside", QRegion(40, 10, 9, 50)},
        {"across its edge", QRegion(0, 0, 25, 30)},
        {"two rectangles", QRegion(12, 12, 8, 8) + QRegion(50, 40, 20, 10)},
        {"outside", QRegion(90, 90, 5, 5)},
    };
    for (const qreal scale : {1.0, 2.0}) {
        QImage picture(QSize(60, 48) * scale, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                picture.setPixel(x, y, qPremultiply(qRgba(x * 4 % 256, y * 5 % 256, 90, 200)));
            }
        }
        picture.setDevicePixelRatio(scale);
        const QPoint at = QPoint(7, 5) * scale;
        for (const auto& c : cases) {
            QImage whole(QSize(100, 100) * scale, QImage::Format_ARGB32_Premultiplied);
            whole.setDevicePixelRatio(scale);
            whole.fill(Qt::darkBlue);
            QImage within = whole.copy();
            {
                QPainter p(&whole);
                if (c.clip) p.setClipRegion(*c.clip);
                p.drawImage(QPointF(at) / scale, picture);
            }
            {
                QPainter p(&within);
                if (c.clip) p.setClipRegion(*c.clip);
                blit_within_clip(p, at, picture);
            }
            EXPECT_EQ(largest_difference(whole, within, whole.rect()), 0)
                << c.name << " at scale " << scale;
        }
    }
}

TEST(DrawFillsTest, ThreeStopGradientsSplitOnAxesAndOverlayElsewhere) {
    static constexpr GradientStop kRgb[] = {
        {Rgb::hex(0xff0000), 0.0f}, {Rgb::hex(0x00ff00), 0.5f}, {Rgb::hex(0x0000ff), 1.0f}};
    static constexpr GradientStop kHeld[] = {
        {Rgb::hex(0xff0000), 0.0f}, {Rgb::hex(0xff0000), 0.333f}, {Rgb::hex(0x0000ff), 1.0f}};
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const QImage down = fill_box(Fill::linear(180.0f, kRgb), scale);
        // Sampled at device pixel centres: a logical row y covers 0.5 / scale of it.
        const double half = 0.5 / scale;
        EXPECT_TRUE(colour_near(pixel_at(down, {50, 0}), mix(red, green, half / 50)));
        EXPECT_TRUE(colour_near(pixel_at(down, {50, 25}), mix(red, green, (25 + half) / 50)));
        EXPECT_TRUE(colour_near(pixel_at(down, {50, 75}), mix(green, blue, (25 + half) / 50)));

        // The part above the split at round(100 × 0.333) = 33 stays red.
        const QImage held = fill_box(Fill::linear(180.0f, kHeld), scale);
        EXPECT_TRUE(colour_near(pixel_at(held, {50, 32.9}), red));
        EXPECT_TRUE(colour_near(pixel_at(held, {50, 60}), mix(red, blue, (60 - 33 + half) / 67)));

        const QImage up = fill_box(Fill::linear(0.0f, kRgb), scale);
        EXPECT_TRUE(colour_near(pixel_at(up, {50, 99.9}), red, 8));
        EXPECT_TRUE(colour_near(pixel_at(up, {50, 0}), blue, 8));

        // 45°: two overlaid quads that still read as one gradient.
        const QImage diagonal = fill_box(Fill::linear(45.0f, kRgb), scale);
        EXPECT_TRUE(colour_near(pixel_at(diagonal, {50, 50}), green, 4));
        EXPECT_TRUE(colour_near(pixel_at(diagonal, {75, 25}), mix(green, blue, 0.5), 4));
        EXPECT_TRUE(colour_near(pixel_at(diagonal, {25, 75}), mix(red, green, 0.5), 4));
    }
}

TEST(DrawFillsTest, OpacityScalesAlphaAndOddStopCountsPaintTheFirstColour) {
    static constexpr GradientStop kFour[] = {{Rgb::hex(0x3366cc), 0.0f},
                                             {Rgb::hex(0xff0000), 0.3f},
                                             {Rgb::hex(0x00ff00), 0.6f},
                                             {Rgb::hex(0x0000ff), 1.0f}};
    const QImage four = fill_box(Fill::linear(90.0f, kFour), 1.0f);
    EXPECT_TRUE(colour_near(pixel_at(four, {90, 50}), QColor(0x33, 0x66, 0xcc)));

    const QImage faded = fill_box(Fill::solid(Rgb::hex(0xffffff)), 1.0f, 0.5f);
    EXPECT_TRUE(colour_near(pixel_at(faded, {50, 50}), mix(kBackdrop, Qt::white, 0.5)));

    // A fill canvas whose opacity is 0 paints opaque.
    const FillCanvas canvas{{Fill::solid(Rgb::hex(0xffffff))}, {}, 0.0f, 0.0f, 0.0f};
    const QImage opaque = paint_image(
        {100, 100}, 1.0f,
        [&](draw::PaintCx& cx) { paint_fill_canvas(canvas, QRectF(10, 10, 80, 80), cx); },
        kBackdrop);
    EXPECT_TRUE(colour_near(pixel_at(opaque, {50, 50}), Qt::white));
}

TEST(DrawStopGradientTest, PaintsOnlyTheWindowAndKeepsCornersRound) {
    static constexpr GradientStop kStops[] = {{Rgb::hex(0xff0000), 0.0f},
                                              {Rgb::hex(0x0000ff), 1.0f}};
    const QRectF box(10, 10, 80, 40);
    const auto radii = draw::Corners::all(12);
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const QImage image = paint_image(
            {100, 60}, scale,
            [&](draw::PaintCx& cx) { paint_stop_gradient(cx, box, radii, kStops, 30, 70, 0, 50); },
            kBackdrop);
        // Left of x0: the first colour, solid; the corner outside the arc stays bare.
        EXPECT_TRUE(colour_near(pixel_at(image, {20, 30}), QColor(255, 0, 0)));
        EXPECT_TRUE(colour_near(pixel_at(image, {11, 11}), kBackdrop));
        // Inside the gradient span, a quarter of the way.
        EXPECT_TRUE(colour_near(pixel_at(image, {40, 30}),
                                mix(Qt::red, Qt::blue, (10.0 + 0.5 / scale) / 40), 3));
        // Right of the window: nothing.
        EXPECT_TRUE(colour_near(pixel_at(image, {60, 30}), kBackdrop));
        EXPECT_TRUE(colour_near(pixel_at(image, {88, 30}), kBackdrop));
    }
    const QImage none = paint_image(
        {100, 60}, 1.0f,
        [&](draw::PaintCx& cx) { paint_stop_gradient(cx, box, radii, kStops, 30, 30, 0, 100); },
        kBackdrop);
    EXPECT_TRUE(colour_near(pixel_at(none, {20, 30}), kBackdrop));
}

TEST(DrawShadowPaintTest, InsetShadowsStayInsideTheBox) {
    const Shadow ring[] = {{0, 0, 0, 6, Rgb::hex(0xff0000), true}};
    const Shadow soft[] = {{0, 0, 12, 0, Rgb::hex(0xff0000), true}};
    const QColor grey(100, 100, 100);
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const auto paint = [&](std::span<const Shadow> shadows) {
            const FillCanvas canvas{{Fill::solid(Rgb::hex(0x646464))},
                                    {shadows.begin(), shadows.end()},
                                    10.0f,
                                    0.0f,
                                    1.0f};
            return paint_image(
                {100, 100}, scale,
                [&](draw::PaintCx& cx) { paint_fill_canvas(canvas, QRectF(20, 20, 60, 60), cx); },
                kBackdrop);
        };
        const QImage crisp = paint(ring);
        EXPECT_TRUE(colour_near(pixel_at(crisp, {23, 50}), Qt::red));
        EXPECT_TRUE(colour_near(pixel_at(crisp, {50, 77}), Qt::red));
        EXPECT_TRUE(colour_near(pixel_at(crisp, {50, 50}), grey));
        EXPECT_TRUE(colour_near(pixel_at(crisp, {18, 50}), kBackdrop));

        // Blurred: about half strength at the edge, none in the middle, nothing outside.
        const QImage blurred = paint(soft);
        EXPECT_TRUE(colour_near(pixel_at(blurred, {20, 50}), mix(grey, Qt::red, 0.47), 8));
        EXPECT_TRUE(colour_near(pixel_at(blurred, {50, 50}), grey, 3));
        EXPECT_TRUE(colour_near(pixel_at(blurred, {19, 50}), kBackdrop));
        EXPECT_TRUE(colour_near(pixel_at(blurred, {20.5, 20.5}), kBackdrop));
    }
}

// A frame repaints only its damage: a rounded gradient box with a crisp inset
// highlight, repainted through a clip inside its straight part, across its top
// edge or in two pieces, must match its full paint there (within one step: a
// gradient's colour is stepped along each span from where the span starts).
// The repaints share their resources, so a moved box reuses the kept ring; the
// full paints start afresh.
TEST(DrawShadowPaintTest, ABoxRepaintedThroughAClipMatchesItsFullPaint) {
    static constexpr GradientStop kStops[] = {{Rgb::hex(0xe11d48), 0.0f},
                                              {Rgb::hex(0x7f1d1d), 1.0f}};
    const FillCanvas canvas{{Fill::linear(135.0f, kStops)},
                            {{0, 1, 0, 0, Rgb::hex(0xffffff, 0.3f), true}},
                            14.0f,
                            0.0f,
                            1.0f};
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        draw::PaintResources kept;
        const auto paint = [&](const QRectF& box, const std::optional<QRegion>& clip) {
            draw::PaintResources fresh;
            return paint_over_backdrop(
                {240, 120}, scale, clip ? kept : fresh,
                [&](draw::PaintCx& cx) { paint_fill_canvas(canvas, box, cx); }, clip);
        };
        for (const QRectF box : {QRectF(20, 20, 160, 60), QRectF(41, 33, 160, 60)}) {
            SCOPED_TRACE(box.x());
            const QImage whole = paint(box, std::nullopt);
            const QPoint at = box.topLeft().toPoint();
            const QRegion clips[] = {
                QRegion(at.x() + 30, at.y() + 10, 80, 30),
                QRegion(at.x() - 4, at.y() - 4, 60, 12),
                QRegion(at.x() + 30, at.y(), 60, 4),
                QRegion(at.x() + 20, at.y() + 2, 30, 20) +
                    QRegion(at.x() + 90, at.y() + 30, 40, 40),
            };
            for (const QRegion& clip : clips) {
                const QImage part = paint(box, clip);
                for (const QRect& r : clip) {
                    const QRect device(r.topLeft() * scale, r.size() * scale);
                    EXPECT_LE(largest_difference(part, whole, device), 1) << r.x() << "," << r.y();
                }
            }
        }
    }
}

// A fill painted again at the same place within a device pixel is kept from its
// second paint on and copied after that: each paint shows what a direct paint
// does (within one step of a channel). Faded, every paint shows the fill and
// its highlight faded as one, the first as well. Under a transform beyond a
// move it is painted directly and nothing is kept.
TEST(DrawKeptLayerTest, AFillPaintedAgainIsKeptAndCopiedWithTheSamePixels) {
    static constexpr GradientStop kStops[] = {{Rgb::hex(0x22c55e), 0.0f},
                                              {Rgb::hex(0x166534, 0.8f), 1.0f}};
    const FillCanvas canvas{{Fill::linear(135.0f, kStops)},
                            {{0, 1, 0, 0, Rgb::hex(0xffffff, 0.2f), true}},
                            12.0f,
                            1.0f,
                            1.0f};
    const QRectF box(20.25, 10.5, 120, 50);
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        draw::PaintResources kept;
        draw::PaintResources fading;
        const auto paint = [&](draw::PaintResources* layers, const QTransform& world,
                               double opacity) {
            draw::PaintResources fresh;
            const auto fill = [&](draw::PaintCx& into) { paint_fill_canvas(canvas, box, into); };
            return paint_over_backdrop(
                {180, 80}, scale, layers ? *layers : fresh,
                [&](draw::PaintCx& cx) {
                    if (layers) {
                        cx.paint_kept("fill", box.adjusted(-1, -1, 1, 1), fill);
                    } else {
                        fill(cx);
                    }
                },
                std::nullopt, world, opacity);
        };
        const QImage direct = paint(nullptr, {}, 1.0);
        const QRect all(QPoint(0, 0), direct.size());
        for (const std::size_t kept_after : {0u, 1u, 1u}) {
            EXPECT_LE(largest_difference(paint(&kept, {}, 1.0), direct, all), 1);
            EXPECT_EQ(kept.layers.size(), kept_after);
        }

        const QImage faded_first = paint(&fading, {}, 0.5);
        for (const std::size_t kept_after : {1u, 1u}) {
            EXPECT_LE(largest_difference(paint(&fading, {}, 0.5), faded_first, all), 1);
            EXPECT_EQ(fading.layers.size(), kept_after);
        }

        const QTransform zoom = QTransform::fromScale(1.1, 1.1);
        EXPECT_LE(largest_difference(paint(&kept, zoom, 1.0), paint(nullptr, zoom, 1.0), all), 0);
        EXPECT_EQ(kept.layers.size(), 1u) << "nothing more kept under a zoom";
    }
}

// A border is kept like a fill and looks as painted directly, also when a
// repaint lies inside it or crosses it.
TEST(DrawKeptLayerTest, ABorderIsKeptAndLooksAsPaintedDirectly) {
    const QRectF box(10.5, 10, 140, 60);
    const auto radii = draw::Corners::all(12);
    const Hsla grey = Rgb::hex(0x9ca3af, 0.6f).hsla();
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        draw::PaintResources kept;
        const auto paint = [&](bool through_border, const std::optional<QRegion>& clip) {
            return paint_over_backdrop(
                {160, 80}, scale, kept,
                [&](draw::PaintCx& cx) {
                    if (through_border) {
                        cx.paint_border(box, radii, 1.0f, grey);
                    } else {
                        cx.paint_quad({box, radii, kTransparent, 1.0f, grey});
                    }
                },
                clip);
        };
        const QImage direct = paint(false, std::nullopt);
        const QRect all(QPoint(0, 0), direct.size());
        for (const std::size_t kept_after : {0u, 1u, 1u}) {
            EXPECT_LE(largest_difference(paint(true, std::nullopt), direct, all), 1);
            EXPECT_EQ(kept.layers.size(), kept_after);
        }
        // Repainted inside it (nothing to draw) and across its top edge.
        for (const QRect clip : {QRect(30, 20, 100, 40), QRect(30, 5, 60, 10)}) {
            const QRect device(clip.topLeft() * scale, clip.size() * scale);
            EXPECT_LE(largest_difference(paint(true, QRegion(clip)), direct, device), 1);
        }
    }
}

// In a window, a fill element painted a second time the same is kept under its
// paint key.
TEST(DrawKeptLayerTest, AFillElementInAWindowIsKept) {
    draw::testing::CanvasFixture f({200, 120});
    draw::testing::FnView view([](Canvas&) {
        Element root;
        root.inset_0().child(fill_canvas({{Fill::solid(Rgb::hex(0x336699))}, {}, 8.0f, 0.0f, 1.0f})
                                 .absolute()
                                 .left(px(20))
                                 .top(px(20))
                                 .w(px(100))
                                 .h(px(50)));
        return root;
    });
    f.canvas->set_layers({&view});
    f.settle();
    EXPECT_EQ(f.canvas->resources().layers.size(), 0u);
    (void)f.canvas->render_image(f.canvas->devicePixelRatioF());
    EXPECT_EQ(f.canvas->resources().layers.size(), 1u);
}

TEST(DrawShadowPaintTest, OuterShadowFollowsTheGaussianAndSkipsTheBoxItself) {
    // CSS blur 8 is a deviation of 4: at d px outside a long edge the alpha is Φ(−d/4).
    const draw::BoxShadow shadow{Rgb::hex(0x000000).hsla(), {}, 4.0f, 0.0f, false};
    const auto phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
    const QRectF box(40, 40, 200, 100);
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        draw::PaintResources resources;
        QImage image(QSize(280, 180) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            draw::PaintCx cx(painter, scale, resources, nullptr);
            cx.paint_shadows(box, draw::Corners::all(8), std::span(&shadow, 1));
        }
        for (const double d : {0.5, 2.5, 4.5, 8.5}) {
            const double dist = d / scale;
            const double alpha = phi(-dist / 4.0);
            const QColor want = mix(Qt::white, Qt::black, alpha);
            EXPECT_TRUE(colour_near(pixel_at(image, {140, 140 + dist}), want, 4)) << d;
            EXPECT_TRUE(colour_near(pixel_at(image, {40 - dist, 90}), want, 4)) << d;
        }
        // Under the box: untouched.
        EXPECT_TRUE(colour_near(pixel_at(image, {140, 90}), Qt::white));
        EXPECT_TRUE(colour_near(pixel_at(image, {45, 45}), Qt::white));

        // One nine-patch serves another size; the scale is part of the key.
        const auto misses = resources.shadows.misses();
        {
            QPainter painter(&image);
            draw::PaintCx cx(painter, scale, resources, nullptr);
            cx.paint_shadows(QRectF(20, 20, 120, 90), draw::Corners::all(8), std::span(&shadow, 1));
        }
        EXPECT_EQ(resources.shadows.misses(), misses);
        EXPECT_EQ(resources.shadows.size(), 1u);
    }
}

}  // namespace
}  // namespace zm_ui::draw
