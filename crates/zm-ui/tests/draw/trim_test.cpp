#include <gtest/gtest.h>

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cstdlib>

#include "draw_support.h"
#include "zm_ui/draw/asset_cache.h"
#include "zm_ui/draw/kept_images.h"

namespace zm_ui::draw {
namespace {

using testing::CanvasFixture;
using testing::FnView;
using testing::largest_difference;

QByteArray png_of(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG of a gradient, so that a scaled copy differs from a blank one.
QByteArray gradient_png(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(200, 40, 40, 255));
    gradient.setColorAt(1, QColor(20, 90, 220, 160));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return png_of(image);
}

TEST(DrawTrimTest, KeptImagesDropWhatWentUnusedForAWholePeriod) {
    KeptImages<int> kept(1u << 20);
    const QImage small(4, 4, QImage::Format_ARGB32_Premultiplied);
    const QImage large(8, 8, QImage::Format_ARGB32_Premultiplied);
    kept.store(1, small);
    kept.store(2, large);
    EXPECT_FALSE(kept.seen_before(3));
    // Stored within the period: both stay, the key seen once is forgotten.
    kept.drop_unused();
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_FALSE(kept.seen_before(3));

    ASSERT_NE(kept.find(1), nullptr);
    kept.drop_unused();
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_NE(kept.find(1), nullptr);
    EXPECT_EQ(kept.find(2), nullptr);
    EXPECT_EQ(kept.bytes(), static_cast<std::size_t>(small.sizeInBytes()));

    kept.drop_unused();
    kept.drop_unused();
    EXPECT_EQ(kept.size(), 0u);
    EXPECT_EQ(kept.bytes(), 0u);
}

TEST(DrawTrimTest, AnAssetKeepsOnlyItsScaledCopy) {
    const QByteArray png = gradient_png({64, 48});
    int decodes = 0;
    AssetCache assets;
    assets.set_source([&](std::string_view path) -> std::optional<QByteArray> {
        if (path != "fx/glow.png") return std::nullopt;
        ++decodes;
        return png;
    });
    const QSize size(32, 24);
    const QImage* scaled = assets.image("fx/glow.png", size);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->size(), size);
    // The decoded source went once the copy was made: only the copy's bytes stay.
    EXPECT_EQ(assets.bytes(), static_cast<std::size_t>(scaled->sizeInBytes()));
    EXPECT_EQ(assets.image("fx/glow.png", size), scaled);
    EXPECT_EQ(decodes, 1);
    // Another size decodes again; a missing asset draws nothing, and is asked once.
    EXPECT_NE(assets.image("fx/glow.png", QSize(16, 12)), nullptr);
    EXPECT_EQ(decodes, 2);
    EXPECT_EQ(assets.image("fx/missing.png", size), nullptr);
    EXPECT_EQ(assets.image("fx/missing.png", size), nullptr);

    // A size drawn in the period stays; one not drawn for a whole period goes,
    // but the size an asset was drawn at last stays however long it waits.
    assets.drop_unused();
    ASSERT_NE(assets.image("fx/glow.png", size), nullptr);
    assets.drop_unused();
    EXPECT_EQ(assets.bytes(), static_cast<std::size_t>(scaled->sizeInBytes()));
    assets.drop_unused();
    assets.drop_all_but_latest();
    EXPECT_EQ(assets.bytes(), static_cast<std::size_t>(scaled->sizeInBytes()));
    EXPECT_NE(assets.image("fx/glow.png", size), nullptr);
    EXPECT_EQ(decodes, 2);
    EXPECT_NE(assets.image("fx/glow.png", QSize(16, 12)), nullptr);
    EXPECT_EQ(decodes, 3);

    // An adopted picture serves every size without decoding.
    AssetCache adopted;
    adopted.set_source([&](std::string_view) -> std::optional<QByteArray> {
        ++decodes;
        return png;
    });
    adopted.adopt("fx/glow.png", AssetCache::drawable(AssetCache::read(png, "fx/glow.png")));
    EXPECT_NE(adopted.image("fx/glow.png", size), nullptr);
    EXPECT_NE(adopted.image("fx/glow.png", QSize(16, 12)), nullptr);
    EXPECT_EQ(decodes, 3);
}

// A soft disc fading out inside its square, as the drifting glow does.
QByteArray disc_png(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QRadialGradient gradient(side / 2.0, side / 2.0, side * 0.35);
    gradient.setColorAt(0, QColor(246, 116, 22, 90));
    gradient.setColorAt(1, QColor(246, 116, 22, 0));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return png_of(image);
}

// A picture's wholly transparent margins are not kept; it paints what the
// whole scaled copy paints.
TEST(DrawTrimTest, AScaledPictureKeepsNoTransparentMarginAndPaintsTheSame) {
    const QByteArray png = disc_png(80);
    const QSize size(120, 120);
    const QImage whole = AssetCache::drawable(AssetCache::read(png, "fx/disc.png"))
                             .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    AssetCache assets;
    assets.set_source([&](std::string_view) -> std::optional<QByteArray> { return png; });
    QPoint at;
    const QImage* kept = assets.image("fx/disc.png", size, &at);
    ASSERT_NE(kept, nullptr);
    EXPECT_GT(at.x(), 10);
    EXPECT_GT(at.y(), 10);
    EXPECT_LT(kept->width(), 100);
    EXPECT_EQ(*kept, whole.copy(QRect(at, kept->size())));
    QImage margins = whole;
    {
        QPainter clear(&margins);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(QRect(at, kept->size()), Qt::transparent);
    }
    EXPECT_TRUE(std::all_of(
        reinterpret_cast<const QRgb*>(margins.constBits()),
        reinterpret_cast<const QRgb*>(margins.constBits()) + margins.width() * margins.height(),
        [](QRgb p) { return qAlpha(p) == 0; }));

    CanvasFixture f;
    f.canvas->set_asset_source([&](std::string_view) -> std::optional<QByteArray> { return png; });
    FnView view([&](Canvas&) {
        Element disc = image("fx/disc.png");
        disc.absolute().left(px(13)).top(px(17)).w(px(120)).h(px(120));
        Element root = div();
        return root.inset_0().bg({0.6f, 0.3f, 0.1f, 1.0f}).child(std::move(disc));
    });
    f.canvas->set_layers({&view});
    f.settle();
    const qreal scale = f.canvas->devicePixelRatioF();
    const QImage painted = f.canvas->render_image(scale);
    QImage expected(painted.size(), QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(scale);
    expected.fill(QColor::fromHslF(0.6f, 0.3f, 0.1f));
    {
        QPainter painter(&expected);
        QImage device = AssetCache::drawable(AssetCache::read(png, "fx/disc.png"))
                            .scaled(size * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        device.setDevicePixelRatio(scale);
        painter.drawImage(QPointF(13, 17), device);
    }
    EXPECT_LE(largest_difference(painted, expected), 1);
}

// A window whose only moving part is a layer keeps the pictures its frames
// use; what the frames stop using goes after a trim period, and everything
// but the scene once the window has drawn nothing for a whole period. The
// frames that follow paint the same pixels as a window that kept it all.
TEST(DrawTrimTest, AnIdleWindowLetsGoOfItsPicturesAndPaintsTheSameAfter) {
    CanvasFixture f;
    const QByteArray png = gradient_png({90, 60});
    f.canvas->set_asset_source([&](std::string_view path) -> std::optional<QByteArray> {
        if (path != "fx/tint.png") return std::nullopt;
        return png;
    });
    float glow_x = 40.0f;
    FnView moving([&](Canvas&) {
        Element glow;
        glow.id("glow").absolute().left(px(glow_x)).top(px(60)).w(px(120)).h(px(120));
        return glow.bg({0.08f, 1.0f, 0.5f, 0.6f}).rounded(40);
    });
    FnView root([&](Canvas&) {
        Element tint = image("fx/tint.png");
        tint.id("tint").absolute().left(px(10)).top(px(10)).w(px(180)).h(px(120));
        Element card;
        card.id("card").absolute().left(px(200)).top(px(140)).w(px(150)).h(px(100));
        card.bg({0.6f, 0.5f, 0.4f, 1.0f})
            .rounded(12)
            .border(2, {0.1f, 0.8f, 0.7f, 1.0f})
            .shadows({{{0.0f, 0.0f, 0.0f, 0.5f}, QPointF(0, 4), 12.0f, 0.0f, false}});
        Element layer;
        layer.inset_0().moving_layer().child(view_slot(moving));
        Element top;
        top.inset_0().bg({0.0f, 0.0f, 0.1f, 1.0f}).child(std::move(tint)).child(std::move(layer));
        return top.child(std::move(card));
    });
    f.canvas->set_layers({&root});
    f.settle();
    const qreal scale = f.canvas->devicePixelRatioF();
    PaintResources& kept = f.canvas->resources();
    // Painted a second time, the card's border is kept as a picture.
    (void)f.canvas->render_image(scale);
    ASSERT_GT(kept.layers.size(), 0u);
    ASSERT_GT(kept.shadows.size(), 0u);
    const std::size_t tint_bytes = kept.assets.bytes();
    ASSERT_GT(tint_bytes, 0u);

    // The layer moves for three periods: its frames paint only the layer, so
    // the pictures of the rest go (the backdrop's copy stays: a large one costs
    // a frame to make again), and the scene still shows all of it.
    const auto move_for = [&](std::chrono::milliseconds span) {
        for (auto t = std::chrono::milliseconds(0); t < span; t += std::chrono::milliseconds(50)) {
            glow_x += 1.5f;
            moving.notify();
            f.time.advance(std::chrono::milliseconds(50));
            f.settle();
        }
    };
    move_for(3 * Canvas::kTrimPeriod);
    EXPECT_EQ(kept.layers.size(), 0u);
    EXPECT_EQ(kept.shadows.size(), 0u);
    EXPECT_EQ(kept.assets.bytes(), tint_bytes);
    const QImage moved = f.canvas->scene().copy();
    EXPECT_LE(largest_difference(moved, f.canvas->render_image(scale)), 2);

    // Still for two periods: no frame is drawn, no timer is left, and only the
    // shadows and the backdrop's copy are kept (blurring or scaling them again
    // would slow the next frame). The frame after a render paints the whole
    // scene again.
    (void)f.canvas->render_image(scale);
    move_for(std::chrono::milliseconds(100));
    ASSERT_GT(kept.shadows.size(), 0u);
    ASSERT_GT(kept.assets.bytes(), 0u);
    const auto frames = f.canvas->frames_drawn();
    f.time.advance(2 * Canvas::kTrimPeriod);
    f.settle();
    EXPECT_EQ(f.canvas->frames_drawn(), frames);
    EXPECT_EQ(kept.layers.size(), 0u);
    EXPECT_GT(kept.shadows.size(), 0u);
    EXPECT_EQ(kept.assets.bytes(), tint_bytes);
    EXPECT_EQ(f.time.pending(), 0u);

    // The next frame makes again what it paints, and paints what a window
    // that kept it all paints.
    glow_x += 7.0f;
    moving.notify();
    f.settle();
    EXPECT_GT(f.canvas->frames_drawn(), frames);
    EXPECT_LE(largest_difference(f.canvas->scene().copy(), f.canvas->render_image(scale)), 2);
    move_for(std::chrono::milliseconds(200));
    EXPECT_LE(largest_difference(f.canvas->scene().copy(), f.canvas->render_image(scale)), 2);
}

}  // namespace
}  // namespace zm_ui::draw
