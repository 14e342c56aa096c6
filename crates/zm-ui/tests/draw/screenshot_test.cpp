/*
 * Paints a dialog and a set of shadowed boxes off screen at one and two device pixels per logical
 * pixel, saves the pictures and checks a few pixels. The dialog goes through a canvas: the view is
 * laid out, the pointer is put on a button, the clock is moved past the animation, and only then
 * is the image rendered. The boxes are painted straight from a callback, with no view. Pixel
 * checks use logical coordinates, so the same points serve both scales.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/widgets.h"
#include "draw_support.h"
#include "zm_ui/assets.h"

namespace zm_ui::draw {
namespace {

using draw::pct;
using draw::px;
using draw::Rgb;

// A dialog card with a heading, a wrapped paragraph and buttons, one of them
// hovered, over the window background.
class DemoView : public draw::View {
  public:
    draw::Element render(draw::Canvas& window) override {
        // Lasts 250 ms, less than the 300 ms the test lets pass, so the hover has run its course
        // when the picture is taken.
        const auto hover = keyed_anim(window, "demo-ok", 250, kEaseStandard);
        const auto icon_hover = keyed_anim(window, "demo-folder", 250, kEaseStandard);
        draw::Element cancel =
            gradient_button("demo-cancel", ButtonVariant::Neutral, "Отмена", false, 0, 1);
        draw::Element ok = gradient_button("demo-ok", ButtonVariant::Danger, "Удалить",
                                           anim_is_on(hover), anim_value(hover, window), 1);
        // Lets the pointer drive the value passed to the button above. Cancel has no animation and
        // stays at a fixed 0.
        on_hover_anim(ok, hover);
        ok.cursor_pointer();
        draw::Element buttons = draw::div();
        buttons.grid(2).gap(12).child(cancel).child(ok);

        draw::Element title = draw::text("Удалить данные?");
        title.text_size(18).font_weight(700).line_height(22).mb(6);
        const ParaStyle para{std::nullopt, Rgb::hex(0x52525b).hsla(), 13, 500, 19.5f, 374};
        draw::Element heading = draw::div();
        heading.flex_col().mb(28).child(title).child(
            paragraph("Папка игры, настройки и сохранённые аккаунты будут удалены без возможности "
                      "восстановления. Светло-серый текст переносится по словам, а длинные строки "
                      "— по дефисам.",
                      para, window));

        // Here the animation is handed to the button itself, so no separate on_hover_anim call
        // follows.
        draw::Element folder = icon_button(
            "demo-folder", IconButtonShape::Raised, IconButtonTone::Orange, "Папка модов",
            anim_value(icon_hover, window), anim_is_on(icon_hover), "icons/folder.svg", icon_hover);
        folder.mt(16);

        draw::Element card = modal_card("demo-card", 440);
        card.child(heading).child(buttons).child(folder);
        draw::Element backdrop = draw::div();
        backdrop.id("demo-backdrop").inset_0().bg(Rgb::hex(0x000000, 0.5f).hsla());

        // The text settings are defaults for what lies inside; the title overrides size, weight
        // and line height. The tint image is added before the dialog and so lies under it.
        draw::Element root = draw::div();
        root.id("demo-root")
            .relative()
            .size_full()
            .bg(Rgb::hex(0x0a0a0a).hsla())
            .font_family(kInterfaceFamily)
            .text_size(14)
            .font_weight(500)
            .line_height_rel(1.275f)
            .text_colour(Rgb::hex(0xfafafa).hsla())
            .child(draw::image("fx/tint-main.png").inset_0())
            .child(modal_frame(backdrop, card));
        return root;
    }
};

TEST(DrawScreenshotTest, DialogCardAtScaleOneAndTwo) {
    draw::testing::CanvasFixture f({560, 480});
    f.canvas->set_asset_source(
        [](std::string_view path) { return assets::EmbeddedAssets{}.load(path); });
    DemoView view;
    f.canvas->set_layers({&view});
    // The first settle gives demo-ok its bounds, without which centre_of has nothing to aim at.
    // The clock moves only by hand, so the second settle must come after the advance to show the
    // finished hover.
    f.settle();
    f.hover(f.centre_of("demo-ok"));
    f.time.advance(std::chrono::milliseconds(300));
    f.settle();

    for (const qreal scale : {1.0, 2.0}) {
        const QImage image = f.canvas->render_image(scale);
        ASSERT_EQ(image.size(), QSize(560, 480) * scale);
        draw::testing::save_artifact(image,
                                     scale == 1.0 ? "draw-dialog@1x.png" : "draw-dialog@2x.png");
        // The hovered danger button carries its lighter fill.
        const QRectF ok = *f.canvas->bounds_of("demo-ok");
        // Sampled 20 px in from the left edge at half height, clear of the rounded corners. The
        // limits ask for a strong red, not an exact shade.
        const QColor fill =
            draw::testing::pixel_at(image, ok.topLeft() + QPointF(20, ok.height() / 2));
        EXPECT_GT(fill.red(), 220);
        EXPECT_LT(fill.green(), 140);
    }
}

}  // namespace
}  // namespace zm_ui::draw

namespace zm_ui::draw {
namespace {

TEST(DrawScreenshotTest, ShadowsAndFillsOnALightBackdrop) {
    // Static, so the stops outlive any fill that merely refers to them.
    static constexpr GradientStop kWarm[] = {
        {Rgb::hex(0xf97316), 0.0f}, {Rgb::hex(0xfde68a), 0.5f}, {Rgb::hex(0x8b5cf6), 1.0f}};
    const struct {
        QRectF box;
        float radius;
        Shadow shadow;
    } boxes[] = {
        {{30, 30, 120, 80}, 12, {0, 8, 24, 0, Rgb::hex(0x000000, 0.45f), false}},
        {{190, 30, 40, 40}, 20, {0, 6, 20, 4, Rgb::hex(0xef4444, 0.6f), false}},
        {{270, 30, 120, 80}, 0, {0, 0, 0, 6, Rgb::hex(0x2563eb), false}},
        {{30, 150, 120, 80}, 16, {0, 0, 24, 0, Rgb::hex(0x000000, 0.7f), true}},
        {{190, 150, 80, 80}, 24, {4, 4, 10, 2, Rgb::hex(0x7c3aed, 0.8f), true}},
    };
    for (const float scale : {1.0f, 2.0f}) {
        const QImage image = draw::testing::paint_image(
            {420, 260}, scale,
            [&](draw::PaintCx& cx) {
                for (const auto& b : boxes) {
                    const auto shadows = to_box_shadows(std::span(&b.shadow, 1));
                    // An outer shadow has to be down before the translucent fill goes over it. An
                    // inset one is left to paint_fill_canvas, which is handed the shadow in both
                    // cases.
                    if (!b.shadow.inset) {
                        cx.paint_shadows(b.box, draw::Corners::all(b.radius), shadows);
                    }
                    // White at 35% over the backdrop 0xe5e7eb gives 229 × 0.65 + 255 × 0.35 ≈ 238
                    // for red, and likewise 239 and 242: the 0xeeeff2 expected at (90, 70), the
                    // middle of the first box. Black shadow showing through would make it darker.
                    const FillCanvas fill{
                        {Fill::solid(Rgb::hex(0xffffff, 0.35f))}, {b.shadow}, b.radius, 0.0f, 1.0f};
                    paint_fill_canvas(fill, b.box, cx);
                }
                paint_fills(cx, QRectF(300, 150, 90, 80), draw::Corners::all(10),
                            std::array{Fill::linear(135.0f, kWarm)}, 1.0f);
            },
            QColor(0xe5, 0xe7, 0xeb));
        // Saved before the pixel check, so a failure still leaves a picture to look at.
        draw::testing::save_artifact(image,
                                     scale == 1.0f ? "draw-shadows@1x.png" : "draw-shadows@2x.png");
        // The translucent box shows the backdrop through it, not its own shadow.
        EXPECT_TRUE(draw::testing::colour_near(draw::testing::pixel_at(image, {90, 70}),
                                               QColor(0xee, 0xef, 0xf2), 3));
    }
}

}  // namespace
}  // namespace zm_ui::draw
