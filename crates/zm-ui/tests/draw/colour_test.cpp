/*
 * Checks colour and shadow arithmetic against values worked out by hand: blending, conversion to
 * HSL, flattening onto a backdrop, pairing shadow lists, and placing a CSS gradient line on a box.
 * Tables of inputs and expected values are walked by a loop inside the test that owns them, and no
 * test shares state with another. Blends and flattening are compared exactly, rounding included;
 * the HSL and gradient geometry go through divisions and roots, so they are compared within a
 * tolerance.
 */
#include "draw/colour.h"

#include <gtest/gtest.h>

#include <cmath>

#include "draw/fill.h"
#include "draw/shadow.h"

namespace zm_ui::draw {
namespace {

// Halfway from 0 to 255 is 127.5, which must become 128 (0x80); a quarter is 63.75, which becomes
// 64 (0x40). Alpha moves by the same t, and a t outside 0 to 1 gives the nearer end.
TEST(DrawRgbTest, LerpRoundsHalfAwayAndClampsT) {
    const Rgb black = Rgb::hex(0x000000, 0.0f);
    const Rgb white = Rgb::hex(0xffffff, 1.0f);
    const struct {
        float t;
        Rgb want;
    } cases[] = {
        {0.5f, Rgb::hex(0x808080, 0.5f)},
        {-1.0f, black},
        {2.0f, white},
        {0.25f, Rgb::hex(0x404040, 0.25f)},
    };
    for (const auto& c : cases) EXPECT_EQ(Rgb::lerp(black, white, c.t), c.want) << c.t;
}

// Magenta ties red and blue for the maximum: taking red gives (0 - 1) / 1 = -1 sixth of a turn,
// which has to wrap to 5/6. Greys have no spread between channels, so hue and saturation must come
// out as 0, not as a division by zero. For 0xf97316 the channels 249, 115 and 22 give a hue of 93
// / 227 / 6 = 0.06828.
TEST(DrawRgbTest, ToHslaFollowsTheStandardConversion) {
    const struct {
        Rgb in;
        float h, s, l;
    } cases[] = {
        {Rgb::hex(0xff0000), 0.0f, 1.0f, 0.5f},
        {Rgb::hex(0x808080), 0.0f, 0.0f, 128.0f / 255.0f},
        {Rgb::hex(0x0000ff), 2.0f / 3.0f, 1.0f, 0.5f},
        {Rgb::hex(0xff00ff), 5.0f / 6.0f, 1.0f, 0.5f},  // red maximum, negative remainder
        {Rgb::hex(0xffffff), 0.0f, 0.0f, 1.0f},
        {Rgb::hex(0xf97316), 0.06828f, 0.9498f, 0.5314f},
    };
    for (const auto& c : cases) {
        const draw::Hsla h = Rgb::to_hsla(c.in);
        EXPECT_NEAR(h.h, c.h, 1e-4);
        EXPECT_NEAR(h.s, c.s, 1e-4);
        EXPECT_NEAR(h.l, c.l, 1e-4);
    }
    EXPECT_FLOAT_EQ(Rgb::to_hsla(Rgb::hex(0x123456, 0.4f)).a, 0.4f);
    // And the engine hands the colour to Qt unchanged.
    EXPECT_EQ(Rgb::hex(0xf97316).hsla().to_qcolor().rgb(), QColor(0xf9, 0x73, 0x16).rgb());
}

TEST(DrawRgbTest, OverFlattensOntoTheBackdrop) {
    const Rgb fg = Rgb::hex(0xc8c8c8, 0.5f);
    const Rgb bg = Rgb::hex(0x404040);
    // Weight 0.5 × 0.5: a quarter of the way from 64 to 200.
    EXPECT_EQ(Rgb::over(fg, bg, 0.5f), Rgb::hex(0x626262, 1.0f));
    // A factor of 4 would make the weight 2; it is capped at 1, so the result stops at the
    // foreground colour. The result is opaque in each case.
    EXPECT_EQ(Rgb::over(fg, bg, 4.0f), Rgb::hex(0xc8c8c8, 1.0f));
    EXPECT_EQ(Rgb::over(fg, bg, 0.0f), Rgb::hex(0x404040, 1.0f));
}

TEST(DrawShadowTest, LerpFadesMissingItemsAndSwitchesInsetMismatches) {
    const Shadow a{4, 8, 12, 2, Rgb::hex(0xf97316, 0.6f), false};
    const Shadow inset{0, 1, 0, 0, Rgb::hex(0xffffff, 0.05f), true};
    const Shadow outer{0, 4, 16, 0, Rgb::hex(0x000000, 0.3f), false};

    // A shadow with no partner fades towards a transparent one of its own colour: offsets, blur,
    // spread and alpha halve while the RGB stays 0xf97316.
    const auto half = lerp_shadows(std::span(&a, 1), {}, 0.5f);
    ASSERT_EQ(half.size(), 1u);
    EXPECT_EQ(half[0], (Shadow{2, 4, 6, 1, Rgb::hex(0xf97316, 0.3f), false}));

    const Shadow rest[] = {outer, inset};
    const Shadow hover[] = {outer, outer};
    // The second pair differs in inset, which has no halfway state, so the rest list holds until t
    // reaches 0.5 and the hover list applies from there.
    EXPECT_EQ(lerp_shadows(rest, hover, 0.49f),
              std::vector<Shadow>(std::begin(rest), std::end(rest)));
    EXPECT_EQ(lerp_shadows(rest, hover, 0.5f),
              std::vector<Shadow>(std::begin(hover), std::end(hover)));
    EXPECT_EQ(lerp_shadows(rest, hover, -3.0f).size(), 2u);
}

TEST(DrawShadowTest, BoxShadowsReverseHalveTheBlurAndDropInsetForTheElement) {
    const Shadow list[] = {{1, 2, 10, 3, Rgb::hex(0xff0000), false},
                           {0, 1, 4, 0, Rgb::hex(0x00ff00), true}};
    // The order flips, so the last shadow comes out first, and blur halves: 4 becomes 2 and 10
    // becomes 5. Offset and spread pass through.
    const auto all = to_box_shadows(list);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0].inset);
    EXPECT_FLOAT_EQ(all[0].blur_radius, 2.0f);
    EXPECT_FALSE(all[1].inset);
    EXPECT_FLOAT_EQ(all[1].blur_radius, 5.0f);
    EXPECT_EQ(all[1].offset, QPointF(1, 2));
    EXPECT_FLOAT_EQ(all[1].spread_radius, 3.0f);
    const auto outer = outer_box_shadows(list);
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0], all[1]);
}

TEST(DrawGradientTest, LineFollowsCssAngleGeometry) {
    // Where the gradient line starts and ends on a box at (10, 20) of 200 × 100.
    const QRectF box(10, 20, 200, 100);
    // This is about 106.07. Each axis takes √0.5 of it, which is 75, so at 135° the line runs from
    // (35, -5) to (185, 145), beyond the box at both ends.
    const double d45 = 150.0 * std::sqrt(0.5);  // half of |sin|·w + |cos|·h at 45°
    const struct {
        float angle;
        QPointF start, end;
    } cases[] = {
        {180.0f, {110, 20}, {110, 120}},
        {0.0f, {110, 120}, {110, 20}},
        {90.0f, {10, 70}, {210, 70}},
        {270.0f, {210, 70}, {10, 70}},
        {-90.0f, {210, 70}, {10, 70}},
        {135.0f,
         {110 - d45 * std::sqrt(0.5), 70 - d45 * std::sqrt(0.5)},
         {110 + d45 * std::sqrt(0.5), 70 + d45 * std::sqrt(0.5)}},
    };
    for (const auto& c : cases) {
        const auto [start, end] = draw::gradient_line(c.angle, box);
        EXPECT_NEAR(start.x(), c.start.x(), 1e-3) << c.angle;
        EXPECT_NEAR(start.y(), c.start.y(), 1e-3) << c.angle;
        EXPECT_NEAR(end.x(), c.end.x(), 1e-3) << c.angle;
        EXPECT_NEAR(end.y(), c.end.y(), 1e-3) << c.angle;
    }
    // The perpendicular through the start touches the corner the angle points away from.
    const auto [s, e] = draw::gradient_line(135.0f, box);
    // Unit direction of the line. The corner minus the start is (-25, 25), at right angles to it,
    // so the dot product is 0.
    const QPointF dir = (e - s) / std::hypot(e.x() - s.x(), e.y() - s.y());
    EXPECT_NEAR(QPointF::dotProduct(box.topLeft() - s, dir), 0.0, 1e-3);
    EXPECT_NEAR(QPointF::dotProduct(box.bottomRight() - e, dir), 0.0, 1e-3);

    const auto g = css_linear_gradient(135.0f, {Rgb::hex(0xff0000), 0.2f},
                                       {Rgb::hex(0x0000ff, 0.5f), 0.9f}, 200, 100);
    EXPECT_FLOAT_EQ(g.angle, 135.0f);
    EXPECT_FLOAT_EQ(g.stops[0].position, 0.2f);
    EXPECT_FLOAT_EQ(g.stops[1].colour.a, 0.5f);
}

}  // namespace
}  // namespace zm_ui::draw
