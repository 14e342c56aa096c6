/*
 * Checks buttons and title tooltips at two levels. The button tests read the element's style or
 * its layout tree without painting, passing the hover progress in as a number. The tooltip tests
 * run a whole canvas: they install a view, settle it, move the pointer, advance the fixture's
 * clock and then read pixels from the scene. In those the clock has to be advanced before
 * settling, since the tooltip depends on time spent hovering.
 */
#include "draw/widgets.h"

#include <gtest/gtest.h>

#include <QTest>
#include <tuple>

#include "draw_support.h"
#include "zm_ui/draw/layout.h"

namespace zm_ui::draw {
namespace {

using draw::Rgb;
using draw::testing::CanvasFixture;
using draw::testing::colour_near;

// Opacity scales the shadow's alpha, as in 0.15 × 0.5 = 0.075 for the neutral button. The label is
// instead mixed with 0x141414 beforehand: 0xfa and 0x14 are 250 and 20, so each channel at half
// opacity is 135.
TEST(DrawWidgetsTest, DimmedGradientButtonFadesShadowsAndFlattensItsLabel) {
    const struct {
        ButtonVariant variant;
        float opacity;
        float shadow_alpha;
        Rgb label;
    } cases[] = {
        {ButtonVariant::Neutral, 1.0f, 0.15f, Rgb::hex(0xfafafa)},
        {ButtonVariant::Neutral, 0.5f, 0.075f,
         Rgb::over(Rgb::hex(0xfafafa), Rgb::hex(0x141414), 0.5f)},
        {ButtonVariant::Danger, 0.5f, 0.15f,
         Rgb::over(Rgb::hex(0xffffff), Rgb::hex(0x141414), 0.5f)},
    };
    // Colours are compared as 8-bit RGB because both sides pass through floating-point HSLA, where
    // exact equality would be fragile.
    for (const auto& c : cases) {
        const draw::Element b = gradient_button("b", c.variant, "Ок", false, 0.0f, c.opacity);
        const auto& style = b.node()->style;
        ASSERT_EQ(style.shadows.size(), 1u);
        EXPECT_NEAR(style.shadows[0].colour.a, c.shadow_alpha, 1e-5);
        EXPECT_EQ(style.text.colour->to_qcolor().rgb(), c.label.hsla().to_qcolor().rgb());
    }
    // Hover lifts it and blends the accent shadow.
    const draw::Element lifted =
        gradient_button("b", ButtonVariant::Accent, "Ок", true, 0.5f, 1.0f);
    // A negative top moves the button up by a pixel. The hover progress here is 0.5, so the blur
    // is that of a shadow half-way through its blend.
    EXPECT_EQ(lifted.node()->style.top, draw::px(-1.0f));
    EXPECT_FLOAT_EQ(lifted.node()->style.shadows[0].blur_radius, 8.0f);
}

// A raised button changes its number of shadows at exactly 0.5, from one to two. A flat one has
// none at rest and already has both at 0.2, so its set is not held back until half-way.
TEST(DrawWidgetsTest, RaisedIconButtonSwitchesShadowSetsHalfWay) {
    CanvasFixture f;
    // The animation is built on the fixture's canvas and so is declared after it; locals are
    // destroyed in reverse order, which ends this reference before the canvas goes.
    const auto anim =
        std::make_shared<AnimEntity>(Anim::fresh(f.time.now(), 250, kEaseStandard), *f.canvas);
    const auto outer_count = [&](IconButtonShape shape, float t) {
        return icon_button("i", shape, IconButtonTone::Violet, "x", t, false, "icons/x.svg", anim)
            .node()
            ->style.shadows.size();
    };
    EXPECT_EQ(outer_count(IconButtonShape::Raised, 0.49f), 1u);
    EXPECT_EQ(outer_count(IconButtonShape::Raised, 0.5f), 2u);
    // A flat button fades its hover set in from nothing.
    EXPECT_EQ(outer_count(IconButtonShape::Flat, 0.0f), 0u);
    EXPECT_EQ(outer_count(IconButtonShape::Flat, 0.2f), 2u);
}

// The same label is laid out at a width where it fits, 300, and at one where it does not, 125. The
// gap of 8 must hold in both, so a long label gives up its own text and not the space beside the
// icon.
TEST(DrawWidgetsTest, AnIconButtonCutsALongLabelAndKeepsItsGap) {
    CanvasFixture f;
    const auto anim =
        std::make_shared<AnimEntity>(Anim::fresh(f.time.now(), 250, kEaseStandard), *f.canvas);
    for (const float width : {300.0f, 125.0f}) {
        draw::Element b = icon_button("mods", IconButtonShape::Raised, IconButtonTone::Orange,
                                      "Папка с модами", 0.0f, false, "icons/folder.svg", anim);
        b.w(draw::px(width));
        const auto tree =
            draw::layout_tree(*b.node(), QRectF(0, 0, 400, 100), {}, f.canvas->text_system(), {});
        // The indices used below rely on this order of children, so the count is asserted first.
        ASSERT_EQ(tree.children.size(), 3u);  // fill, icon, label
        const auto& icon = tree.children[1];
        const auto& label = tree.children[2];
        ASSERT_EQ(label.children.size(), 1u);
        const auto& text = label.children[0];
        EXPECT_NEAR(label.bounds.left() - icon.bounds.right(), 8.0, 0.01) << width;
        // The drawn text stays within the label's box: whole when it fits,
        // cut with "…" when it does not.
        EXPECT_LE(text.line->width(), label.bounds.width() + 0.01) << width;
        // The comparison covers both cases at once: an ellipsis is required at 125 and forbidden
        // at 300.
        EXPECT_EQ(text.line->utf8().ends_with("\xE2\x80\xA6"), width < 200) << width;
    }
}

// Tests both sides of the limit: nothing at 499 ms, the tooltip at 500 ms. Leaving the target then
// hides it with no further advance of the clock.
TEST(DrawWidgetsTest, TitleTooltipAppearsAfterHalfASecondOfHovering) {
    CanvasFixture f;
    draw::testing::FnView view([](draw::Canvas&) {
        draw::Element target;
        target.id("target")
            .absolute()
            .left(draw::px(20))
            .top(draw::px(20))
            .w(draw::px(60))
            .h(draw::px(30));
        with_title_tooltip(target, "Открыть папку");
        draw::Element root;
        root.inset_0().bg(Rgb::hex(0x000000).hsla()).child(target);
        return root;
    });
    f.canvas->set_layers({&view});
    f.settle();
    f.hover(QPoint(30, 30));
    // The tooltip box starts 10 right of and 18 below the pointer.
    const QPointF inside(45, 52);
    // The sampled point lies at y 52, below the target's bottom edge at 50, so before the tooltip
    // shows it is the black root that is seen there.
    f.time.advance(std::chrono::milliseconds(499));
    f.settle();
    EXPECT_TRUE(colour_near(draw::testing::pixel_at(f.canvas->scene(), inside), Qt::black));
    f.time.advance(std::chrono::milliseconds(1));
    f.settle();
    EXPECT_TRUE(
        colour_near(draw::testing::pixel_at(f.canvas->scene(), inside), QColor(0xf9, 0xf9, 0xf9)));

    f.hover(QPoint(300, 200));
    EXPECT_TRUE(colour_near(draw::testing::pixel_at(f.canvas->scene(), inside), Qt::black));
}

// An unmoved tooltip for a pointer at x 390 would start at 400, already outside the window. The
// middle target supplies the natural size, and the tooltips at the edges must match it, which
// shows that they were shifted and not squeezed or clipped.
TEST(DrawWidgetsTest, ATooltipAtTheWindowsEdgeMovesInsideIt) {
    CanvasFixture f;  // 400 × 300
    draw::testing::FnView view([](draw::Canvas&) {
        draw::Element root;
        root.inset_0().bg(Rgb::hex(0x000000).hsla());
        // Targets in the middle, at the right edge and in the bottom right corner.
        for (const auto& [id, x, y] :
             {std::tuple{"middle", 100.0f, 100.0f}, std::tuple{"right", 360.0f, 20.0f},
              std::tuple{"corner", 360.0f, 270.0f}}) {
            draw::Element target;
            target.id(id)
                .absolute()
                .left(draw::px(x))
                .top(draw::px(y))
                .w(draw::px(40))
                .h(draw::px(30));
            with_title_tooltip(target, "Войти через Microsoft");
            root.child(target);
        }
        return root;
    });
    f.canvas->set_layers({&view});
    f.settle();
    // The tooltip's box: where its background lies.
    const auto tooltip_box = [&](QPoint pointer) {
        // The full delay is waited out for each pointer position, as each call begins with the
        // pointer off the targets.
        f.hover(pointer);
        f.time.advance(std::chrono::milliseconds(500));
        f.settle();
        const QImage& scene = f.canvas->scene();
        const QImage plain = scene.convertToFormat(QImage::Format_ARGB32);
        const qreal dpr = scene.devicePixelRatio();
        QRect box;
        // Walks the window in logical pixels and samples each at its centre, scaled by the device
        // ratio. The box is the union of exact background matches, so the border is left out while
        // the text inside is spanned.
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 400; ++x) {
                const QRgb c = plain.pixel(static_cast<int>((x + 0.5) * dpr),
                                           static_cast<int>((y + 0.5) * dpr));
                if (c == qRgb(0xf9, 0xf9, 0xf9)) box |= QRect(x, y, 1, 1);
            }
        }
        // Moves to an empty corner so that the tooltip is dismissed and the next call starts from
        // a fresh hover.
        f.hover(QPoint(1, 1));
        return box;
    };
    const QRect free = tooltip_box(QPoint(110, 110));
    ASSERT_FALSE(free.isEmpty());
    EXPECT_NEAR(free.top(), 110 + 18 + 1, 1);  // inside its 1 px border
    for (const QPoint pointer : {QPoint(390, 30), QPoint(390, 290)}) {
        const QRect moved = tooltip_box(pointer);
        // Whole, not cut (a pixel either way where it lands between pixels).
        EXPECT_NEAR(moved.width(), free.width(), 1);
        EXPECT_NEAR(moved.height(), free.height(), 1);
        // QRect::right() is the last column inside the box, hence the final 1: 400 - 4 - 1 - 1 =
        // 394. The bottom follows the same sum, giving 294.
        EXPECT_LE(moved.right(), 400 - 4 - 1 - 1);  // 4 px from the edge, inside the border
        EXPECT_LE(moved.bottom(), 300 - 4 - 1 - 1);
        EXPECT_GE(moved.left(), 0);
    }
}

}  // namespace
}  // namespace zm_ui::draw
