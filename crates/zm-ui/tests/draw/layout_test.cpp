/*
 * Lays out small element trees and compares the resulting rectangles with hand-computed ones, then
 * checks which nodes can be laid out again by themselves. Tests build Elements, pass the root
 * through lay, and look nodes up by id with find or at. The early tests cover flex columns and
 * rows, grids, centring, shrinking and absolute insets. The last two belong together: the first
 * fixes when a node counts as sealed, the second relies on that to replace one subtree and expects
 * the same positions as a full layout.
 */
#include "zm_ui/draw/layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "draw_support.h"

namespace zm_ui::draw {
namespace {

// Each test gets a fresh fixture and with it its own text_, which both the layout and the expected
// text widths use. The default viewport of 1000 × 700 is the basis of the expected numbers, so
// changing it invalidates them.
class DrawLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::load_test_fonts(); }

    LayoutNode lay(const Element& root, QSizeF viewport = {1000, 700}) {
        return layout_tree(*root.node(), QRectF(QPointF(0, 0), viewport), {}, text_, {});
    }
    // Searches depth first, a parent before its children, so the first of two equal ids wins. The
    // result points into the tree, which must outlive it.
    static const LayoutNode* find(const LayoutNode& n, std::string_view id) {
        if (n.element->id == id) return &n;
        for (const auto& c : n.children) {
            if (const auto* hit = find(c, id)) return hit;
        }
        return nullptr;
    }
    // A missing id is reported as a failure and yields an empty rectangle, so the remaining checks
    // still run.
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

    // Padding leaves 936 × 652 from (32, 24). The body starts at 24 + 60 + 28 = 112 and ends where
    // the footer begins, at 700 - 24 - 32 = 644, so it is 532 high. News takes what the fixed
    // column and the gap leave: 936 - 360 - 24 = 552, which puts play at 32 + 552 + 24 = 608.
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
    // The backdrop is placed by its insets and takes no part in the centring; otherwise the card
    // would be pushed off the middle.
    frame.id("frame").inset_0().flex().items_center().justify_center().child(backdrop).child(card);

    const LayoutNode tree = lay(frame);
    // 440 wide, 2 × (32 + 1) + 48 high, centred in 1000 × 700.
    EXPECT_EQ(at(tree, "card"), QRectF(280, 293, 440, 114));
    EXPECT_EQ(at(tree, "backdrop"), QRectF(0, 0, 1000, 700));
    // Content 374 wide: two columns of 181 with a gap of 12; the lift moves only one.
    EXPECT_EQ(at(tree, "cancel"), QRectF(313, 326, 181, 48));
    // x is 313 + 181 + 12 = 506. The relative offset lifts y from 326 to 324 and leaves both the
    // size and the neighbour alone.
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
    // Measured with the same text system as the layout, so the check holds whichever font is
    // resolved. The run length, 19, is the length of the string and has to change with it.
    const float natural =
        text_.shape("a fairly long label", std::vector<TextRun>{{19, "Onest", 400, {}}}, 14)
            ->width();
    EXPECT_NEAR(label.width(), natural, 0.01);
    // The label keeps its full width and uses up the 60 px row. Its sibling gives way to 0 because
    // min_w(0) lifts the limit its own text would set.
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
    // The parent spans (100, 100) to (400, 300). Its padding of 8 does not shift absolute
    // children: x is 400 - 10 - 50 = 340 and y is 300 - 20 - 30 = 250.
    EXPECT_EQ(at(tree, "a"), QRectF(340, 250, 50, 30));
    // Opposite insets with no width stretch the box to 300 - 5 - 5 = 290; the top is 50% of 200
    // below y = 100.
    EXPECT_EQ(at(tree, "b"), QRectF(105, 200, 290, 10));
}

// A node is sealed when nothing outside it depends on its content, so that a
// new element with the same box style may be laid out alone in its box.
TEST_F(DrawLayoutTest, SealedNodesAreThoseWhoseContentReachesNothingOutside) {
    // "x" holds 50 × 20 px of content.
    const auto x = [] {
        Element content;
        content.w(px(50)).h(px(20));
        Element e;
        e.id("x").child(content);
        return e;
    };
    // A container of known size, so that a case's answer turns on x and not on the parent.
    const auto sized = [](float w, float h) {
        Element e;
        e.absolute().left(px(0)).top(px(0)).w(px(w)).h(px(h));
        return e;
    };
    // Competes with x for space: in a 100 px row, 80 + 80 overflows by 60, and an even shrink
    // brings each down to 50.
    const auto filler = [] {
        Element e;
        e.w(px(80)).h(pct(100));
        return e;
    };
    const struct {
        const char* what;
        std::function<Element()> build;
        bool sealed;
    } cases[] = {
        {"absolute with a given size",
         [&] {
             // The percentage is sealed too, since it resolves against the root's height, which no
             // content changes.
             Element e = x();
             e.absolute().left(px(10)).top(px(10)).w(px(100)).h(pct(50));
             return e;
         },
         true},
        {"absolute, as high as its content",
         [&] {
             // The insets fix the width, but with neither a height nor a bottom the content
             // decides how tall x is.
             Element e = x();
             e.absolute().left(px(0)).right(px(0)).top(px(0));
             return e;
         },
         false},
        {"filling a box whose size is given",
         [&] {
             Element parent;
             parent.inset_0().child(x().relative().size_full());
             return parent;
         },
         true},
        {"as high as its content in a column",
         [&] {
             Element parent;
             parent.inset_0().flex_col().child(x());
             return parent;
         },
         false},
        {"a percentage of a box as large as its content",
         [&] {
             // The percentage refers to a parent that is itself measured from x, so the content
             // still decides the result.
             Element parent;
             parent.absolute().left(px(0)).top(px(0)).child(x().size_full());
             return parent;
         },
         false},
        {"fixed in a box as large as its content",
         [&] {
             // The parent is sized from x here too, but it sees the given 80 × 40 and not the 50 ×
             // 20 inside, so new content would not move it.
             Element parent;
             parent.absolute().left(px(0)).top(px(0)).child(x().w(px(80)).h(px(40)));
             return parent;
         },
         true},
        {"squeezed by a sibling down to its content",
         [&] { return sized(100, 50).flex().child(x().w(px(80)).h(pct(100))).child(filler()); },
         false},
        {"squeezed by a sibling down to a minimum of its own",
         [&] {
             // x ends 50 px wide here and in the case above. There the 50 px content sets the
             // lower limit of the shrink, so other content could change the width; min_w(0)
             // removes that dependence.
             return sized(100, 50)
                 .flex()
                 .child(x().w(px(80)).h(pct(100)).min_w(px(0)))
                 .child(filler());
         },
         true},
        {"a grid cell in a row as high as its cells",
         [&] { return sized(200, 100).grid(2).child(x()).child(filler()); }, false},
        {"a grid cell of a fixed size",
         [&] { return sized(200, 100).grid(2).child(x().w(px(60)).h(px(30))).child(filler()); },
         true},
    };
    for (const auto& c : cases) {
        Element root;
        root.inset_0().child(c.build());
        const LayoutNode tree = lay(root);
        const LayoutNode* node = find(tree, "x");
        ASSERT_NE(node, nullptr) << c.what;
        EXPECT_EQ(node->sealed, c.sealed) << c.what;
    }
}

// Laid out alone in the box a sealed node had, a new element with the same
// box style lands where a whole layout puts it.
TEST_F(DrawLayoutTest, ASealedSubtreeLaidOutAloneMatchesTheWholeLayout) {
    // Builds the same tree with a varying number of bars, so two results differ in the content of
    // "x" but not in its box style. Heights grow by 5 px per bar, which makes a misplaced or
    // swapped bar show up. Five bars need 100 px plus 16 px of gaps and fit, so none is shrunk.
    const auto tree_with = [](int bars) {
        Element column;
        column.id("x").relative().size_full().flex_col().gap(4).pad(6);
        for (int i = 0; i < bars; ++i) {
            Element bar;
            bar.id("bar" + std::to_string(i)).h(px(10 + 5 * static_cast<float>(i))).mr(3);
            column.child(bar);
        }
        Element box;
        box.absolute().left(px(30)).top(px(40)).w(px(120)).h(px(200)).pad(2).child(column);
        Element root;
        root.inset_0().text_size(20).child(box);
        return root;
    };
    const Element before = tree_with(2);
    const LayoutNode old_tree = lay(before);
    const LayoutNode* old_x = find(old_tree, "x");
    ASSERT_NE(old_x, nullptr);
    // A precondition, hence ASSERT: were the old node not sealed, its old box could be wrong for
    // the new content.
    ASSERT_TRUE(old_x->sealed);
    const LayoutNode& old_box = old_tree.children.front();

    const Element after = tree_with(5);
    const LayoutNode whole = lay(after);
    // Follows root, box, column down to the new "x".
    const ElementNode& new_x = *after.node()->children.front()->children.front();
    ASSERT_TRUE(same_box_style(old_x->element->style, new_x.style));
    // The subtree gets the old node's bounds and the text style of its parent, since the new
    // element is laid out without its ancestors. The size of 20 set on the root reaches it that
    // way.
    const LayoutNode alone = layout_subtree(new_x, old_x->bounds, old_box.text, text_, {});
    EXPECT_TRUE(alone.sealed);
    EXPECT_EQ(alone.text.size, 20.0f);
    for (int i = 0; i < 5; ++i) {
        const std::string id = "bar" + std::to_string(i);
        // Bars 2 to 4 had no place in the old tree, so theirs are computed afresh. With x at (32,
        // 42) and a padding of 6, the first bar starts at y = 48 and the fifth at 48 + 70 + 16 =
        // 134 in both layouts.
        EXPECT_EQ(at(alone, id), at(whole, id)) << id;
    }
}

}  // namespace
}  // namespace zm_ui::draw
