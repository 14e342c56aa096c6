/*
 * Pins the exact HTML that markdown_to_html writes, with a table of inputs for each kind of
 * markup. The converter works in passes over the whole text, each one seeing the output of those
 * before it, and many of the odder rows record the effect of that order. The helpers behind the
 * passes and strip_markdown, which yields plain text, are tested at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "zm_logic/markdown.h"

namespace zm_logic::markdown {
namespace {

// Nothing is escaped here, so a row whose address holds a quote has to pass it already written as
// &quot;.
std::string link(std::string_view url, std::string_view text) {
    return "<a href=\"" + std::string(url) + "\" target=\"_blank\" rel=\"noopener\">" +
           std::string(text) + "</a>";
}

// The plain-text test at the end uses this pair too; there html holds the stripped text.
struct HtmlCase {
    std::string markdown;
    std::string html;
};

void expect_html(const std::vector<HtmlCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(markdown_to_html(c.markdown), c.html) << c.markdown;
}

TEST(MarkdownToHtml, EscapesAndHeadings) {
    // Existing entities are not recognised, so the ampersand of "&amp;" is escaped again. A
    // heading needs one to three hashes at the very start of a line and a blank after them; its
    // text may be empty.
    expect_html({
        {"", ""},
        {"a & b < c", "a &amp; b &lt; c"},
        {"it's \"q\" >", "it&#39;s &quot;q&quot; &gt;"},
        {"&amp;", "&amp;amp;"},
        // A heading swallows the line break after it, and the one before it.
        {"# T\nx", "<h1>T</h1>x"},
        {"text\n# T", "text<h1>T</h1>"},
        {"### ", "<h3></h3>"},
        {"# ", "<h1></h1>"},
        {"## a  b ", "<h2>a  b </h2>"},
        {"#Title", "#Title"},
        {"####", "####"},
        {"#### x", "#### x"},
        {" # x", " # x"},
        {"###x", "###x"},
        // Every line terminator starts a line for the heading pass.
        {"a\r# b", "a\r<h1>b</h1>"},
        {"a\u2028## b\u2029### c", "a\u2028<h2>b</h2>\u2029<h3>c</h3>"},
    });
}

TEST(MarkdownToHtml, ParagraphsAndBreaks) {
    // A run of line breaks, with or without blanks between, gives a single br and loses those
    // blanks, whereas one break alone keeps the blank that follows.
    expect_html({
        {"a\n\nb", "a<br>b"},
        {"a\nb", "a<br>b"},
        {"a\n \n\nb", "a<br>b"},
        // One break keeps the white space after it.
        {"a\n b", "a<br> b"},
        {"\n", "<br>"},
        {"\n\n", "<br>"},
        {"a\n", "a<br>"},
        // CR LF acts as LF; a lone CR stays, U+2028 and U+2029 too.
        {"x\r\ny", "x<br>y"},
        {"x\ry", "x\ry"},
        {"x\u2028y", "x\u2028y"},
        {"x\r\n\r\ny", "x<br>y"},
        // Breaks before and after blocks go, even several of them.
        {"a\n\n# T\n\nb", "a<h1>T</h1>b"},
        {"a\n \n> q", "a<blockquote>q</blockquote>"},
        {"> q\n \nb", "<blockquote>q</blockquote>b"},
    });
}

TEST(MarkdownToHtml, EmphasisPairsPerLineInPassOrder) {
    // Double markers are paired before single ones. "***x***" first becomes <strong>*x</strong>*,
    // and the two stars left over then form the em, so the tags cross. "**a" has no closing pair,
    // so the single pass takes its two stars as an empty em. Markers pair from left to right and
    // not across a line end, even a CR or U+2029.
    expect_html({
        {"**b** *i* ~~s~~", "<strong>b</strong> <em>i</em> <del>s</del>"},
        {"__b__ _i_", "<strong>b</strong> <em>i</em>"},
        {"snake_case_name", "snake<em>case</em>name"},
        {"**a", "<em></em>a"},
        {"****", "<strong></strong>"},
        {"a * b", "a * b"},
        {"*a\nb*", "*a<br>b*"},
        {"*a\rb*", "*a\rb*"},
        {"*a\u2029b*", "*a\u2029b*"},
        {"*a**b*", "<em>a</em><em>b</em>"},
        {"***x***", "<strong><em>x</strong></em>"},
        {"~x~", "~x~"},
        {"~~~", "~~~"},
        {"~~~~", "<del></del>"},
        {"*й*ф*", "<em>й</em>ф*"},
        {"*a* *b* *c*", "<em>a</em> <em>b</em> <em>c</em>"},
    });
}

TEST(MarkdownToHtml, LinksAndBareUrls) {
    // The bracket form ends at the first ")", so an address with nested parentheses is cut there
    // and the last one stays as text. A bare address runs on to white space or a tag, taking a
    // closing full stop or parenthesis with it. Emphasis comes first: in "a_b_c" the em tag ends
    // the link after "a". Schemes must be in lower case.
    expect_html({
        {"[x](https://h/p)", link("https://h/p", "x")},
        {"[x](http://h)", link("http://h", "x")},
        {"[x](ftp://h/p)", "[x](ftp://h/p)"},
        {"[x](HTTPS://h)", "[x](HTTPS://h)"},
        {"[](https://h)", "[](" + link("https://h)", "https://h)")},
        {"[w](https://h/a_(b))", link("https://h/a_(b", "w") + ")"},
        {"[a\nb](https://h)", link("https://h", "a<br>b")},
        {"[x](https://)", "[x](" + link("https://)", "https://)")},
        {"[x](https:// y)", link("https:// y", "x")},
        {"[a] (https://h)", "[a] (" + link("https://h)", "https://h)")},
        {"[[a](https://h)", link("https://h", "[a")},
        {"[a](https://h", "[a](" + link("https://h", "https://h")},
        {"[**b**](https://h)", link("https://h", "<strong>b</strong>")},
        {"see https://h/x.", "see " + link("https://h/x.", "https://h/x.")},
        {"https://h/a_b_c", link("https://h/a", "https://h/a") + "<em>b</em>c"},
        {"https://", "https://"},
        {"http://h\"x", link("http://h&quot;x", "http://h&quot;x")},
        {"(https://h/x)", "(" + link("https://h/x)", "https://h/x)")},
        {"https://a b", link("https://a", "https://a") + " b"},
        {"https://h\u00A0x", link("https://h", "https://h") + "\u00A0x"},
        {"https://h/й", link("https://h/й", "https://h/й")},
        {"[u](https://h) https://g", link("https://h", "u") + " " + link("https://g", "https://g")},
    });
}

TEST(MarkdownToHtml, Lists) {
    // Nesting compares indents with the items before, so a first item may be indented and the next
    // still joins its list. A blank or ordinary line ends the list. In "* a *b*" the emphasis pass
    // has already used the leading star, so no item is left.
    expect_html({
        {"- a\n- b\n  - c\nd", "<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul>d"},
        {"  - a\n- b", "<ul><li>a</li><li>b</li></ul>"},
        {"- a\n\n- b", "<ul><li>a</li></ul><ul><li>b</li></ul>"},
        {"-a", "-a"},
        {"- ", "<ul><li></li></ul>"},
        {"-\t\tx", "<ul><li>x</li></ul>"},
        {"* a *b*", "<em> a </em>b*"},
        {"* a", "<ul><li>a</li></ul>"},
        // Tabs count two: "\t- b" is deeper than " - a".
        {" - a\n\t- b\n  - c", "<ul><li>a<ul><li>b</li><li>c</li></ul></li></ul>"},
        {"- a\n  - b\n    - c\n- d",
         "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>"},
        // CR LF items; a CR inside the content makes an ordinary line.
        {"- a\r\n- b\r\n", "<ul><li>a</li><li>b</li></ul>"},
        {"- a\rb", "- a\rb"},
        {"- a\u2028b", "- a\u2028b"},
        {"x\r\n- a", "x<ul><li>a</li></ul>"},
        {"- a\nb\n- c", "<ul><li>a</li></ul>b<ul><li>c</li></ul>"},
    });
}

TEST(MarkdownToHtml, QuotesAndSpoilers) {
    // Each quoted line is its own blockquote, and the marker must stand at the line start with a
    // blank after it.
    expect_html({
        {"> a\n> b", "<blockquote>a</blockquote><blockquote>b</blockquote>"},
        {" > a", " &gt; a"},
        {">a", "&gt;a"},
        {"> ", "<blockquote></blockquote>"},
        {"||x||", "<span class=\"spoiler\">x</span>"},
        {"||x", "||x"},
        {"a||b||c||", "a<span class=\"spoiler\">b</span>c||"},
        {"> ||s||", "<blockquote><span class=\"spoiler\">s</span></blockquote>"},
    });
}

TEST(MarkdownPassHelpers, TheirOwnEdges) {
    EXPECT_EQ(replace_inline_pairs("x**y**", "**", "", ""), "xy");
    // The only marker has no partner, so it stays as text.
    EXPECT_EQ(replace_inline_pairs("**", "**", "<", ">"), "**");
    // An empty marker would match everywhere, so the text is returned unchanged.
    EXPECT_EQ(replace_inline_pairs("a", "", "<", ">"), "a");
    EXPECT_EQ(strip_line_prefix("# a\n#b\n#  c", "#"), "a\n#b\nc");
    // A marker alone at a line's end swallows the breaks after it.
    EXPECT_EQ(strip_line_prefix("#\n\nx", "#"), "x");
    // The prefix counts only at a line start; the blanks further in are kept.
    EXPECT_EQ(strip_line_prefix("a #  b", "#"), "a #  b");
    // The result is a byte position: one byte for the space and three for U+3000.
    EXPECT_EQ(skip_js_whitespace(" \u3000x", 0), 4u);
    EXPECT_EQ(skip_js_whitespace("ab", 1), 1u);
    EXPECT_EQ(skip_js_whitespace("a  ", 1), 3u);
    // Lengths are in UTF-8 bytes, from 1 for ASCII to 4 for the emoji.
    EXPECT_EQ(char_len_at("aйж€😀", 0), 1u);
    EXPECT_EQ(char_len_at("aй", 1), 2u);
    EXPECT_EQ(char_len_at("€", 0), 3u);
    EXPECT_EQ(char_len_at("😀", 0), 4u);
    EXPECT_EQ(char_len_at("a", 1), 1u);
}

TEST(StripMarkdown, RemovesMarkupKeepsText) {
    // Here a link may have any address, but an empty text or address keeps the brackets. List
    // markers stay, an unpaired "**" still goes, and the ends are trimmed.
    const HtmlCase cases[] = {
        {"## **Hi** [all](x) ||!||", "Hi all !"},
        {"", ""},
        {"### a\n> b\n- c", "a\nb\n- c"},
        {"[a]()", "[a]()"},
        {"[](x)", "[](x)"},
        {"[a](x", "[a](x"},
        {"[a]](x)", "[a]](x)"},
        {"**a", "a"},
        {"  _x_  ", "x"},
        {"#no", "#no"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_markdown(c.markdown), c.html) << c.markdown;
}

}  // namespace
}  // namespace zm_logic::markdown
