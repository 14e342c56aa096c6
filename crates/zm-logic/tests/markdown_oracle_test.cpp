/*
 * Checks the production markdown functions against the slow oracle on random text, first as whole
 * conversions and then for two of their helpers. Texts are built from pieces the dialect reacts
 * to, so markers often meet in odd orders. The first mismatch ends a test and prints the text
 * behind it. The last test holds the oracle itself to fixed results, since agreement alone would
 * not reveal a mistake that both sides share.
 */
#include "markdown_oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "zm_logic/markdown.h"

namespace zm_logic::markdown {
namespace {

// Pieces that the dialect reacts to, the four line terminators (and CR LF),
// multi-byte characters and plain text.
constexpr std::array<std::string_view, 54> kPieces = {
    "\n- ",     "\n  - ",  "*",      "**",
    "_",        "__",      "~~",     "~",
    "||",       "|",       "# ",     "## ",
    "### ",     "#",       "> ",     ">",
    "- ",       "* ",      "  - ",   "\t* ",
    " ",        "  ",      "\t",     "[",
    "]",        "(",       ")",      "](",
    "https://", "http://", "h",      "a",
    "b c",      "й",       "жёлтый", "€",
    "😀",        "\n",      "\n\n",   "\r",
    "\r\n",     "\u2028",  "\u2029", "&",
    "<",        "\"",      "'",      "&amp;",
    "<br>",     "\u3000",  "\u00A0", "\xEF\xBB\xBF",
    "x.y/",     "\f",
};

// The last piece may carry the text past max_bytes, by 11 bytes at most, as the longest piece has
// 12. A target of 0 gives empty text.
std::string generate(std::mt19937& rng, std::size_t max_bytes) {
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, max_bytes);
    const std::size_t target = length(rng);
    std::string text;
    while (text.size() < target) text += kPieces[piece(rng)];
    return text;
}

TEST(MarkdownOracle, ProductionAndLiteralPassesAgreeOnGeneratedText) {
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(20261217);
    // The generated texts must reach every construct, or agreement means little.
    std::array<std::pair<std::string_view, int>, 8> seen = {{{"<a href", 0},
                                                             {"<ul><li>", 0},
                                                             {"<ul><li><ul>", 0},
                                                             {"<blockquote>", 0},
                                                             {"<h2>", 0},
                                                             {"<span", 0},
                                                             {"<strong>", 0},
                                                             {"<del>", 0}}};
    for (int round = 0; round < 1530; ++round) {
        // Mostly short texts, where the cases are dense; some up to 4 KB (the
        // oracle is quadratic: a sanitizer build takes seconds for these).
        const std::string text = generate(rng, round % 51 == 0 ? 4096 : 120);
        const std::string html = markdown_to_html(text);
        ASSERT_EQ(html, oracle::markdown_to_html(text)) << text;
        ASSERT_EQ(strip_markdown(text), oracle::strip_markdown(text)) << text;
        // Counts the texts that contain a construct, not its occurrences.
        for (auto& [construct, count] : seen) count += html.find(construct) != std::string::npos;
    }
    for (const auto& [construct, count] : seen) EXPECT_GT(count, 0) << construct;
}

TEST(MarkdownOracle, PassHelpersAgreeOnGeneratedText) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = generate(rng, 200);
        // Both helpers get each marker, so "#" is also tried as a pair and "*" as a line prefix.
        for (const std::string_view marker : {"*", "**", "||", "#", "##"}) {
            ASSERT_EQ(replace_inline_pairs(text, marker, "<", ">"),
                      oracle::pairs(text, marker, "<", ">"))
                << marker << " in " << text;
            ASSERT_EQ(strip_line_prefix(text, marker), oracle::line_prefix(text, marker))
                << marker << " in " << text;
        }
    }
}

// The oracle itself reads the documented cases the same way.
TEST(MarkdownOracle, ReadsTheDocumentedOdditiesToo) {
    // "**" finds no partner, then the "*" pass takes the two stars as an empty pair.
    EXPECT_EQ(oracle::markdown_to_html("**a"), "<em></em>a");
    // The blank line ends the first list, and both breaks vanish before the second <ul>.
    EXPECT_EQ(oracle::markdown_to_html("- a\n\n- b"), "<ul><li>a</li></ul><ul><li>b</li></ul>");
    EXPECT_EQ(oracle::strip_markdown("## **Hi** [all](x) ||!||"), "Hi all !");
}

}  // namespace
}  // namespace zm_logic::markdown
