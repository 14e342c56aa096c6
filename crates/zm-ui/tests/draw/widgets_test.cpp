#include "zm_ui/draw/widgets.h"

#include <gtest/gtest.h>

#include <QTest>

#include "draw_support.h"

namespace zm_ui::draw {
namespace {

using draw::Rgb;
using draw::testing::CanvasFixture;
using draw::testing::colour_near;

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
    EXPECT_EQ(lifted.node()->style.top, draw::px(-1.0f));
    EXPECT_FLOAT_EQ(lifted.node()->style.shadows[0].blur_radius, 8.0f);
}

TEST(DrawWidgetsTest, RaisedIconButtonSwitchesShadowSetsHalfWay) {
    CanvasFixture f;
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

}  // namespace
}  // namespace zm_ui::draw
