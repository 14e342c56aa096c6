#include "zm_ui/draw/layout.h"

#include <gtest/gtest.h>

#include "draw_support.h"

namespace zm_ui::draw {
namespace {

class DrawLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::load_test_fonts(); }

    LayoutNode lay(const Element& root, QSizeF viewport = {1000, 700}) {
        return layout_tree(*root.node(), QRectF(QPointF(0, 0), viewport), {}, text_, {});
    }
    static const LayoutNode* find(const LayoutNode& n, std::string_view id) {
        if (n.element->id == id) return &n;
        for (const auto& c : n.children) {
            if (const auto* hit = find(c, id)) return hit;
        }
        return nullptr;
    }
    static QRectF at(const LayoutNode& root, std::string_view id) {
        const LayoutNode* n = find(root, id);
        EXPECT_NE(n, nullptr) << id;
        return n ? n->bounds : QRectF();
    }

    TextSystem text_;
};

TEST_F(DrawLayoutTest, MainWindowColumnsRowsAndLayers) {
    // The main window's tree: a padded flex column of header, body and footer
    // rows, the body a row of a flexible news column and a fixed play column.
    Element header;
    header.id("header").relative().flex_none().h(px(60)).mb(28);
    Element news;
    news.id("news").flex_1().min_w(px(0)).h(pct(100));
    Element play;
    play.id("play").flex_none().w(px(360)).h(pct(100));
    Element body;
    body.id("body").relative().flex_1().min_h(px(0)).flex().gap(24).child(news).child(play);
    Element footer;
    footer.id("footer").relative().flex_none().h(px(32));
    Element column;
    column.id("column")
        .inset_0()
        .flex_col()
        .padding({24, 32, 24, 32})
        .child(header)
        .child(body)
        .child(footer);
    Element layer;
    layer.id("layer").inset_0();
    Element root;
    root.id("root").relative().size_full().overflow_hidden().child(column).child(layer);

    const LayoutNode tree = lay(root);
    const struct {
        const char* id;
        QRectF want;
    } cases[] = {
        {"root", {0, 0, 1000, 700}},    {"column", {0, 0, 1000, 700}},
        {"header", {32, 24, 936, 60}},  {"body", {32, 112, 936, 532}},
        {"news", {32, 112, 552, 532}},  {"play", {608, 112, 360, 532}},
        {"footer", {32, 644, 936, 32}}, {"layer", {0, 0, 1000, 700}},
    };
    for (const auto& c : cases) EXPECT_EQ(at(tree, c.id), c.want) << c.id;
}

TEST_F(DrawLayoutTest, CentredFramesGridsAndRelativeOffsets) {
    Element cancel;
    cancel.id("cancel").h(px(48));
    Element ok;
    ok.id("ok").h(px(48)).relative().top(px(-2));
    Element buttons;
    buttons.id("buttons").grid(2).gap(12).child(cancel).child(ok);
    Element card;
    card.id("card").relative().w(px(440)).pad(32).border(1, {}).child(buttons);
    Element backdrop;
    backdrop.id("backdrop").inset_0();
    Element frame;
    frame.id("frame").inset_0().flex().items_center().justify_center().child(backdrop).child(card);

    const LayoutNode tree = lay(frame);
    // 440 wide, 2 × (32 + 1) + 48 high, centred in 1000 × 700.
    EXPECT_EQ(at(tree, "card"), QRectF(280, 293, 440, 114));
    EXPECT_EQ(at(tree, "backdrop"), QRectF(0, 0, 1000, 700));
    // Content 374 wide: two columns of 181 with a gap of 12; the lift moves only one.
    EXPECT_EQ(at(tree, "cancel"), QRectF(313, 326, 181, 48));
    EXPECT_EQ(at(tree, "ok"), QRectF(506, 324, 181, 48));
}

TEST_F(DrawLayoutTest, FlexItemsShrinkToTheirContentButNoFurther) {
    Element fixed = text("a fairly long label");
    fixed.id("label");
    Element squeezable;
    squeezable.id("squeeze").min_w(px(0)).flex_1().overflow_hidden().child(
        text("another long label here"));
    Element row;
    row.id("row").flex().w(px(60)).child(fixed).child(squeezable);

    const LayoutNode tree = lay(row);
    const QRectF label = at(tree, "label");
    const float natural =
        text_.shape("a fairly long label", std::vector<TextRun>{{19, "Onest", 400, {}}}, 14)
            ->width();
    EXPECT_NEAR(label.width(), natural, 0.01);
    EXPECT_NEAR(at(tree, "squeeze").width(), 0.0, 0.01);
    EXPECT_EQ(label.height(), 18);  // the inherited line height
}

TEST_F(DrawLayoutTest, AbsoluteBoxesUseInsetsAgainstThePaddingBox) {
    Element a;
    a.id("a").absolute().right(px(10)).bottom(px(20)).w(px(50)).h(px(30));
    Element b;
    b.id("b").absolute().left(px(5)).right(px(5)).top(pct(50)).h(px(10));
    Element parent;
    parent.id("parent")
        .absolute()
        .left(px(100))
        .top(px(100))
        .w(px(300))
        .h(px(200))
        .pad(8)
        .child(a)
        .child(b);

    const LayoutNode tree = lay(parent);
    EXPECT_EQ(at(tree, "a"), QRectF(340, 250, 50, 30));
    EXPECT_EQ(at(tree, "b"), QRectF(105, 200, 290, 10));
}

}  // namespace
}  // namespace zm_ui::draw
