/*
 * Checks how text is divided into font runs, wrapped into lines and laid out as paragraph rows.
 * Wrapping yields half-open byte ranges into the UTF-8 source, and the tests cut the source with
 * them to compare readable strings. Most limits are measured by shaping a sample phrase on the
 * same canvas, so the expected breaks follow the font's own metrics instead of fixed pixel counts.
 * Paragraph tests go one step further: they build an element, run layout on it and read the shaped
 * line of each child row.
 */
#include <gtest/gtest.h>

#include "draw/paragraph.h"
#include "draw_support.h"
#include "zm_ui/draw/layout.h"

namespace zm_ui::draw {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// GoogleTest builds a new fixture object for each test, so no test sees a canvas used by another.
// The helpers default to size 14 and weight 400, the same values that wrap() passes, which is what
// makes a measured width usable as a wrapping limit.
class DrawTextTest : public ::testing::Test {
  protected:
    // Shapes the text as one line. The runs must come from the same text and weight, because their
    // lengths are byte counts into that text.
    float width_of(std::string_view text, float size = 14, float weight = 400) {
        const auto runs = font_runs(text, weight, {});
        return f.canvas->text_system().shape(text, runs, size)->width();
    }
    // Leaves out the sixth argument of wrap_lines, so a word wider than the limit stays whole; the
    // test for breaking words passes true there.
    Ranges wrap(std::string_view text, float width) {
        return wrap_lines(text, 14, 400, width, *f.canvas);
    }
    // Turns each range into its text. The end is exclusive, so the length is b - a, and an empty
    // line {2, 2} gives an empty string.
    std::vector<std::string> lines(std::string_view text, float width) {
        std::vector<std::string> out;
        for (const auto& [a, b] : wrap(text, width)) out.emplace_back(text.substr(a, b - a));
        return out;
    }

    draw::testing::CanvasFixture f;
};

// Run lengths are in bytes, not characters: emoji, space, emoji is 9 bytes split 4 + 1 + 4.
// Neighbouring characters with the same family share a run, so two 3-byte Han characters give one
// run of 6. Empty text gives no runs.
TEST_F(DrawTextTest, FontRunsSplitByTheInterfaceFontsCoverage) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
    const std::string han = "\xE4\xB8\xAD";        // 3 bytes
    const struct {
        std::string text;
        std::vector<std::pair<std::size_t, std::string>> runs;
    } cases[] = {
        {"", {}},
        {"Привет, world — №1", {{std::string("Привет, world — №1").size(), kInterfaceFamily}}},
        {emoji + " " + emoji, {{4, kSystemUiFamily}, {1, kInterfaceFamily}, {4, kSystemUiFamily}}},
        {"a" + han + han + "b",
         {{1, kInterfaceFamily}, {6, kSystemUiFamily}, {1, kInterfaceFamily}}},
        // Ideographic space is white space: the interface font.
        {han + "\xE3\x80\x80" + han,
         {{3, kSystemUiFamily}, {3, kInterfaceFamily}, {3, kSystemUiFamily}}},
    };
    // The count is asserted before the loop because the loop indexes both lists by the same i.
    for (const auto& c : cases) {
        const auto runs = font_runs(c.text, 500, {});
        ASSERT_EQ(runs.size(), c.runs.size()) << c.text;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].len, c.runs[i].first) << c.text;
            EXPECT_EQ(runs[i].family, c.runs[i].second) << c.text;
            EXPECT_EQ(runs[i].weight, 500);
        }
    }
}

// Spaces go at the edges of a line but stay inside it: "abc   def" keeps its range 0 to 9. The
// newline byte belongs to neither line, so "a\n\nb" gives an empty line at {2, 2}. Empty or blank
// text still gives one empty line, {0, 0}.
TEST_F(DrawTextTest, WrapsHardLinesAndDropsSpacesAtLineEdges) {
    const struct {
        std::string text;
        Ranges want;
    } cases[] = {
        {"", {{0, 0}}},       {"a\n\nb", {{0, 1}, {2, 2}, {3, 4}}},
        {"   abc", {{3, 6}}}, {"abc   ", {{0, 3}}},
        {"  \t ", {{0, 0}}},  {"abc   def\nx", {{0, 9}, {10, 11}}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrap(c.text, 500), c.want) << c.text;
}

// The hyphen stays at the end of the line it closes, and nothing is dropped after it, unlike a
// break at a space.
TEST_F(DrawTextTest, BreaksAtSpacesAndAfterHyphensBetweenLetters) {
    const std::string word = "Светло-серый";
    // The extra pixel in the limits below keeps rounding from deciding whether a text that just
    // fits is broken.
    const float first = width_of("Светло-");
    EXPECT_EQ(lines(word, first + 1), (std::vector<std::string>{"Светло-", "серый"}));
    EXPECT_EQ(lines(word, width_of(word) + 1), std::vector<std::string>{word});

    // A hyphen between spaces is a word of its own; the spaces are the breaks.
    EXPECT_EQ(lines("aaa - bbb", width_of("aaa") + 1),
              (std::vector<std::string>{"aaa", "-", "bbb"}));
    // This limit has room for "aaa -" but not for the whole of "bbb", so the hyphen now stays on
    // the first line.
    EXPECT_EQ(lines("aaa - bbb", width_of("aaa - b")), (std::vector<std::string>{"aaa -", "bbb"}));

    // A word wider than the width stands alone and is not split.
    EXPECT_EQ(lines("a verylongword b", width_of("very")),
              (std::vector<std::string>{"a", "verylongword", "b"}));
    // Spaces after a broken line's last word are not part of either line.
    EXPECT_EQ(lines("one   two", width_of("one")), (std::vector<std::string>{"one", "two"}));
}

TEST_F(DrawTextTest, BreakingWordsCutsOnlyAWordWiderThanTheLine) {
    const auto broken = [&](std::string_view text, float width) {
        std::vector<std::string> out;
        for (const auto& [a, b] : wrap_lines(text, 14, 400, width, *f.canvas, true))
            out.emplace_back(text.substr(a, b - a));
        return out;
    };
    // Ten letters at a limit of four give pieces of 4, 4 and 2. In the next case the limit is six:
    // the pieces are 6 and 4, and the 4 leaves room for " i".
    const float four = width_of("xxxx");
    const struct {
        std::string text;
        float width;
        std::vector<std::string> want;
    } cases[] = {
        {"xxxxxxxxxx", four, {"xxxx", "xxxx", "xx"}},
        // The long word starts its own line; its last piece takes the next word.
        {"a xxxxxxxxxx i", width_of("xxxxxx"), {"a", "xxxxxx", "xxxx i"}},
        // Whole characters, never bytes of one.
        {"жжжжжж", width_of("жж"), {"жж", "жж", "жж"}},
        // A single character wider than the line overflows alone.
        {"W", 1, {"W"}},
        {"ab W", 1, {"a", "b", "W"}},
        // Words that fit are wrapped as without it.
        {"one two three", width_of("one two"), {"one two", "three"}},
    };
    for (const auto& c : cases) EXPECT_EQ(broken(c.text, c.width), c.want) << c.text;

    // A paragraph that breaks words keeps every row within its width.
    const std::string path =
        "Нет доступа: /Users/player/Library/Application/Support/ZelmoraLauncher/game/mods/zm_a.jar";
    // In order after the colour: font size 13, weight 500, line height 17 and width 200.
    ParaStyle style{std::nullopt, {0, 0, 1, 1}, 13, 500, 17, 200};
    style.break_words = true;
    const draw::Element e = paragraph(path, style, *f.canvas);
    const auto tree =
        draw::layout_tree(*e.node(), QRectF(0, 0, 400, 400), {}, f.canvas->text_system(), {});
    ASSERT_GE(tree.children.size(), 3u);
    std::string joined;
    for (const auto& row : tree.children) {
        EXPECT_LE(row.line->width(), 200 + 0.52f) << row.line->utf8();
        joined += row.line->utf8();
    }
    // The path begins a new row, so the space before it is dropped as a line edge. No other byte
    // may be lost or repeated where the path is cut.
    EXPECT_EQ(joined, "Нет доступа:" + path.substr(path.find('/')));
}

// Each kind of break must advance like one space, including "\r\n", whose two bytes count once,
// and the three-byte line separator U+2028.
TEST_F(DrawTextTest, ALineBreakInOneLineOfTextIsSetAsASpace) {
    const float spaced = width_of("Java heap space Crash report");
    for (const std::string brk : {"\n", "\r\n", "\r", "\xE2\x80\xA8"}) {
        const std::string text = "Java heap space" + brk + "Crash report";
        EXPECT_NEAR(width_of(text), spaced, 0.01) << brk.size();
        const auto runs = font_runs(text, 400, {});
        const auto line = f.canvas->text_system().shape(text, runs, 14);
        // Byte offsets still index the text as given.
        EXPECT_NEAR(line->x_for_byte(text.size()), spaced, 0.01);
        // "Java heap space" is 15 bytes, so these offsets are the start and end of the break; the
        // space it became must have a width.
        EXPECT_GT(line->x_for_byte(15 + brk.size()), line->x_for_byte(15));
    }
}

TEST_F(DrawTextTest, ParagraphSnapsRowsAndEllipsisesTheLastKeptLine) {
    const std::string text = "one two three four five six seven eight nine ten";
    const float width = width_of("three four");
    ParaStyle style{std::nullopt, {0, 0, 1, 1}, 14, 400, 19.5f, width};

    const auto lay = [&](const ParaStyle& s) {
        const draw::Element e = paragraph(text, s, *f.canvas);
        return draw::layout_tree(*e.node(), QRectF(0, 0, 400, 400), {}, f.canvas->text_system(),
                                 {});
    };
    const auto all = lay(style);
    ASSERT_GE(all.children.size(), 5u);
    // Rows at y = floor(i × 19.5 + 0.501): 20, 39, 59, 78, ...
    const double want_y[] = {0, 20, 39, 59, 78};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(all.children[i].bounds.y(), want_y[i]);
    for (const auto& row : all.children)
        EXPECT_EQ(row.line->utf8().find("\xE2\x80\xA6"), std::string::npos);

    // Limiting the rows must change just the last one kept: it gains the ellipsis and still fits
    // the width, while the first row reads as before.
    style.max_lines = 2;
    const auto two = lay(style);
    ASSERT_EQ(two.children.size(), 2u);
    const std::string last = two.children[1].line->utf8();
    EXPECT_TRUE(last.ends_with("\xE2\x80\xA6")) << last;
    EXPECT_LE(two.children[1].line->width(), width + 0.6f);
    EXPECT_EQ(two.children[0].line->utf8(), all.children[0].line->utf8());
}

}  // namespace
}  // namespace zm_ui::draw
