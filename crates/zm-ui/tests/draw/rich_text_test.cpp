/*
 * Checks styled text in two stages: highlights cut into runs before any layout, and wrapped
 * paragraphs once a column has given them a width. The layout tests build an element tree, keep
 * the paragraph's handle aside, lay the tree out and only then ask the handle for rows or bytes.
 * Offsets into text are UTF-8 bytes, not characters.
 */
#include "zm_ui/draw/rich_text.h"

#include <gtest/gtest.h>

#include "draw/paragraph.h"
#include "draw_support.h"
#include "zm_ui/draw/layout.h"

namespace zm_ui::draw {
namespace {

const Hsla kRed{0.0f, 1.0f, 0.5f, 1.0f};
const Hsla kBlue{0.66f, 1.0f, 0.5f, 1.0f};

TEST(DrawRichText, HighlightsSplitRunsAndKeepFontsAndDecorations) {
    TextRun bold(4, kInterfaceFamily, 700.0f, {});
    bold.underline = TextDecoration{1.0f, kBlue};
    const TextRun plain(4, kInterfaceFamily, 400.0f, {});
    const std::vector<TextRun> runs{bold, plain};
    // The runs cover bytes 0 to 4 and 4 to 8, so this range crosses their border and cuts both:
    // 0–2, 2–4, 4–6 and 6–8. The middle two turn red, each keeping the weight of its own run.
    const std::vector<TextHighlight> highlights{{2, 6, kRed}};
    const auto out = apply_highlights(runs, highlights);
    ASSERT_EQ(out.size(), 4u);
    const std::size_t lens[] = {2, 2, 2, 2};
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].len, lens[i]);
    EXPECT_EQ(out[0].colour, Hsla{});
    EXPECT_EQ(out[1].colour, kRed);
    EXPECT_EQ(out[1].weight, 700.0f);
    EXPECT_TRUE(out[1].underline.has_value());
    EXPECT_EQ(out[2].colour, kRed);
    EXPECT_EQ(out[2].weight, 400.0f);
    EXPECT_EQ(out[3].colour, Hsla{});
    EXPECT_TRUE(apply_highlights({}, highlights).empty());
}

class DrawRichTextLayout : public ::testing::Test {
  protected:
    // Lays the root out at a fixed width with 20 px lines, so the second row of a paragraph at the
    // top spans y 20 to 40. tree_ keeps the nodes alive after the call, until the next one
    // replaces them.
    LayoutNode lay_out(Element root, float width) {
        root.w(px(width));
        ResolvedText base;
        base.size = 14.0f;
        base.line_height = 20.0f;
        tree_ = root.node();
        return layout_tree(*tree_, QRectF(0, 0, 1000, 1000), base, f.canvas->text_system(), {});
    }

    testing::CanvasFixture f;
    std::shared_ptr<ElementNode> tree_;
};

TEST_F(DrawRichTextLayout, HeightFollowsTheWidthTheColumnGives) {
    const std::string words = "слово слово слово слово слово слово слово слово";
    for (const float width : {1000.0f, 120.0f, 60.0f}) {
        Element text = wrapped_text(words, font_runs(words, 400.0f, {}));
        // Taken before the move into the column, after which text must not be read.
        const auto handle = text.node()->wrapped;
        Element column = div();
        column.flex_col().child(std::move(text));
        const LayoutNode root = lay_out(std::move(column), width);
        const auto rows = handle->visual_lines();
        EXPECT_EQ(root.children[0].bounds.height(), 20.0 * static_cast<double>(rows)) << width;
        if (width == 1000.0f) {
            EXPECT_EQ(rows, 1u);
        }
        if (width == 60.0f) {
            EXPECT_GE(rows, 8u);
        }
        // Each row fits, except a lone word wider than the row.
        EXPECT_LE(root.children[0].bounds.width(), width);
    }
}

TEST_F(DrawRichTextLayout, HardLinesAndTheByteUnderAPoint) {
    // Bytes: a is 0, b is 1, the newline 2, the emoji 3 to 6, z 7. A hit on the emoji must give 3,
    // not a byte inside its sequence.
    const std::string text = "ab\n\xF0\x9F\x98\x80z";
    Element e = wrapped_text(text, font_runs(text, 400.0f, {}));
    const auto handle = e.node()->wrapped;
    Element column = div();
    column.flex_col().child(std::move(e));
    lay_out(std::move(column), 300.0f);
    EXPECT_EQ(handle->visual_lines(), 2u);
    EXPECT_EQ(handle->byte_at(QPointF(1, 5)), std::optional<std::size_t>(0));
    // The emoji on the second line: its first byte, whichever of its pixels.
    EXPECT_EQ(handle->byte_at(QPointF(2, 25)), std::optional<std::size_t>(3));
    // Past the end of a row, above the text, below it: none.
    EXPECT_EQ(handle->byte_at(QPointF(250, 5)), std::nullopt);
    EXPECT_EQ(handle->byte_at(QPointF(1, -1)), std::nullopt);
    EXPECT_EQ(handle->byte_at(QPointF(1, 45)), std::nullopt);
}

TEST_F(DrawRichTextLayout, LinesAreBrokenOncePerWidth) {
    const std::string words = "слово слово слово слово слово слово слово слово";
    const auto shaped =
        f.canvas->text_system().shape_text(words, font_runs(words, 400.0f, {}), 14.0f);
    // runs is the total so far, not the cost of one step. 120 is still kept after 60 was asked
    // for, so more than one width is remembered; after 61, 62 and 63 the breaks for 60 are gone
    // and cost a sixth run.
    const struct {
        float width;
        std::uint64_t runs;
    } steps[] = {{120.0f, 1}, {120.0f, 1}, {60.0f, 2}, {120.0f, 2},
                 {61.0f, 3},  {62.0f, 4},  {63.0f, 5}, {60.0f, 6}};
    for (const auto& step : steps) {
        const auto wraps = shaped->wraps_at(step.width);
        // The kept breaks are the ones the width gives.
        std::size_t line = 0;
        for (const auto& points : *wraps) {
            EXPECT_EQ(points, wrap_points(*shaped, line++, step.width)) << step.width;
        }
        EXPECT_EQ(shaped->wrap_runs(), step.runs) << step.width;
    }

    // A tree laid out again with the same text and width breaks nothing again.
    const auto lay_out_text = [&] {
        Element column = div();
        column.flex_col().child(wrapped_text(words, font_runs(words, 400.0f, {})));
        return lay_out(std::move(column), 120.0f);
    };
    const LayoutNode first = lay_out_text();
    // Read after the first layout, which may itself have to break the lines at 120; only the
    // second must add nothing.
    const std::uint64_t runs = shaped->wrap_runs();
    const LayoutNode second = lay_out_text();
    EXPECT_EQ(shaped->wrap_runs(), runs);
    EXPECT_EQ(first.children[0].bounds, second.children[0].bounds);
}

TEST_F(DrawRichTextLayout, HighlightsKeepTheLiveColoursOfTheLines) {
    TextRun link(4, kInterfaceFamily, 400.0f, kBlue);
    link.underline = TextDecoration{1.0f, kBlue};
    // Turns the underline from blue to red, so a red one shows that the callback ran. It
    // dereferences the underline, so the run needs one first.
    link.live = std::make_shared<const LiveRunColours>([](Canvas&, TextRun& run) {
        run.colour = kBlue;
        run.underline->colour = kRed;
    });
    const std::vector<TextRun> runs{link};
    const std::vector<TextHighlight> highlights{{0, 2, kRed}};
    auto out = apply_highlights(runs, highlights);
    ASSERT_EQ(out.size(), 2u);
    // This callback writes blue glyphs, yet the first piece must end up red: its live colours have
    // to put the highlight back.
    for (auto& piece : out) {
        ASSERT_TRUE(piece.live);
        (*piece.live)(*f.canvas, piece);
        EXPECT_EQ(piece.underline->colour, kRed);
    }
    EXPECT_EQ(out[0].colour, kRed) << "the highlight keeps the glyphs";
    EXPECT_EQ(out[1].colour, kBlue);
}

}  // namespace
}  // namespace zm_ui::draw
