/*
 * Checks how HTML becomes a list of blocks with styled runs, and how Markdown reaches the same
 * blocks through markdown_to_html. Expected values are put together from small helpers: R
 * describes one run, runs gathers them, and para, heading, item, list and quote wrap them into
 * blocks that are compared whole with the result. Because the comparison covers accents, link
 * numbers and spoiler numbers, each expected run has to state them. The closing tests take the
 * entity decoder and the link address filter on their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rich_text_print.h"
#include "zm_logic/markdown.h"

namespace zm_logic::markdown {
namespace {

// A run in the form the tables read: text first, then what it carries.
struct R {
    // Starts as a default span, so whatever a table row does not set is expected to be at its
    // default.
    MdSpan span;

    explicit R(std::string text) { span.text = std::move(text); }
    // The setters change this object and return it, so calls can be chained in any order; a
    // repeated setter overwrites the earlier value.
    R& bold() {
        span.bold = true;
        return *this;
    }
    R& italic() {
        span.italic = true;
        return *this;
    }
    R& strike() {
        span.strike = true;
        return *this;
    }
    // The accent is never derived from the other setters: a bold run without it would not equal
    // the parser's bold run, which has accent 1.
    R& accent(std::uint8_t a) {
        span.accent = a;
        return *this;
    }
    // Target and number are set together because a parsed link carries both and both take part in
    // the comparison.
    R& href(std::string url, std::uint32_t id) {
        span.link = LinkTarget::href(std::move(url));
        span.link_id = id;
        return *this;
    }
    R& modal(std::string name, std::uint32_t id) {
        span.link = LinkTarget::modal(std::move(name));
        span.link_id = id;
        return *this;
    }
    // A spoiler has both a flag and a number; the number tells neighbouring spoilers apart.
    R& spoiler(std::uint32_t id) {
        span.spoiler_id = id;
        span.spoiler = true;
        return *this;
    }
    operator MdSpan() const { return span; }  // NOLINT: tables read better without casts
};

// Elements of an initializer_list are const, so the spans are copied out and cannot be moved.
std::vector<MdSpan> runs(std::initializer_list<R> list) {
    std::vector<MdSpan> out;
    for (const R& r : list) out.push_back(r.span);
    return out;
}

// The outer vector holds lines and the inner ones hold runs, so {{}, {}} means two empty lines,
// not an empty paragraph.
MdBlock para(std::vector<std::vector<MdSpan>> lines) {
    return Paragraph{std::move(lines)};
}
MdBlock heading(std::uint8_t level, std::vector<MdSpan> r) {
    return Heading{std::move(r), level};
}
// Children are whole items, which lets the tables nest lists to any depth.
MdListItem item(std::vector<MdSpan> r, std::vector<MdListItem> children = {}) {
    return MdListItem{std::move(r), std::move(children)};
}
MdBlock list(std::vector<MdListItem> items) {
    return List{std::move(items)};
}
MdBlock quote(std::vector<MdSpan> r) {
    return Quote{std::move(r)};
}
// Headings and list items hold one flat row of runs, so a break inside them is a run with a line
// feed. Paragraphs have separate lines instead and do not use it.
const R kBreak{"\n"};

struct BlocksCase {
    std::string html;
    std::vector<MdBlock> blocks;
};

void expect_blocks(const std::vector<BlocksCase>& cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the printed HTML tells which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(html_to_blocks(c.html), c.blocks) << c.html;
}

TEST(HtmlToBlocks, BlocksAndParagraphs) {
    // White space folds to one space and is trimmed at block edges, so blank text between two
    // headings makes no paragraph. A lone br does make one, with an empty line on each side of the
    // break. An unclosed heading ends with the input.
    expect_blocks({
        {"", {}},
        {"  \n \r\n ", {}},
        {"plain", {para({runs({R("plain")})})}},
        {"<h1>T</h1>x", {heading(1, runs({R("T")})), para({runs({R("x")})})}},
        {"a<br>b", {para({runs({R("a")}), runs({R("b")})})}},
        {"<h1>a<br>b</h1>", {heading(1, runs({R("a"), kBreak, R("b")}))}},
        {"<br>", {para({{}, {}})}},
        {"<h1></h1>", {heading(1, {})}},
        {"  a   b  ", {para({runs({R("a b")})})}},
        {"<h1>a</h1> <h2>b</h2>", {heading(1, runs({R("a")})), heading(2, runs({R("b")}))}},
        {"<h3>x", {heading(3, runs({R("x")}))}},
        // A heading opened inside a heading replaces it.
        {"<h1>a<h2>b</h2>c",
         {heading(1, runs({R("a")})), heading(2, runs({R("b")})), para({runs({R("c")})})}},
        {"<blockquote>q</blockquote>", {quote(runs({R("q")}))}},
        {"a\r\nb\rc", {para({runs({R("a b c")})})}},
        // U+00A0 is text, U+2028 white space.
        {"a&nbsp; b\u2028c", {para({runs({R("a\u00A0 b c")})})}},
    });
}

TEST(HtmlToBlocks, InlineStylesAndAccent) {
    // Accent 1 stands for bold, 2 for a link and 3 for a spoiler. In the spoiler row "b" has 3
    // while the span is open, and "c" falls back to 1 because bold is still open around it. Italic
    // and strike leave the accent alone, and a closing tag that matches nothing open is ignored.
    expect_blocks({
        {"<strong>a</strong> b", {para({runs({R("a").bold().accent(1), R(" b")})})}},
        {"<strong>a</em>b", {para({runs({R("ab").bold().accent(1)})})}},
        {"<em>i</em><del>s</del>", {para({runs({R("i").italic(), R("s").strike()})})}},
        // The accent follows the most recent of bold, link and spoiler still open.
        {"<a href=\"u\"><strong>b</strong></a>",
         {para({runs({R("b").bold().href("u", 1).accent(1)})})}},
        {"<strong><a href=\"u\">b</a></strong>",
         {para({runs({R("b").bold().href("u", 1).accent(2)})})}},
        {"<strong><span class=\"spoiler\">b</span>c</strong>",
         {para({runs({R("b").bold().spoiler(1).accent(3), R("c").bold().accent(1)})})}},
        // A style left open goes on past the block that opened it.
        {"<h1><em>a</h1>b", {heading(1, runs({R("a").italic()})), para({runs({R("b").italic()})})}},
    });
}

TEST(HtmlToBlocks, TagsCommentsAndEntities) {
    // A "<" begins a tag only if what follows can start one, so "1<2" and "a < b" stay text. Once
    // begun, a tag or comment without its end swallows the rest: "a</x" leaves "a", whereas "a</"
    // is still text. Unknown tags vanish but keep their content. The row with a NUL passes its
    // length of 3, since a plain literal would end at the NUL.
    expect_blocks({
        {"x<!-- c -->y", {para({runs({R("xy")})})}},
        {"<p>x</p>", {para({runs({R("x")})})}},
        {"<b>x</b>", {para({runs({R("x")})})}},
        {"a<br", {para({runs({R("a")})})}},
        {"a<b c=\"x>d", {para({runs({R("a")})})}},
        {"a<!-- x", {para({runs({R("a")})})}},
        {"a</x", {para({runs({R("a")})})}},
        {"a</", {para({runs({R("a</")})})}},
        {"a</>b", {para({runs({R("ab")})})}},
        {"a</ x>b", {para({runs({R("ab")})})}},
        {"a<", {para({runs({R("a<")})})}},
        {"a < b", {para({runs({R("a < b")})})}},
        {"1<2", {para({runs({R("1<2")})})}},
        {"<?xml?>z", {para({runs({R("z")})})}},
        {"&lt;b&gt;", {para({runs({R("<b>")})})}},
        {"a &foo; b", {para({runs({R("a &foo; b")})})}},
        {"&#65", {para({runs({R("A")})})}},
        {"&#0;", {para({runs({R("\uFFFD")})})}},
        {"&#x110000;", {para({runs({R("\uFFFD")})})}},
        {"&AMP;", {para({runs({R("&AMP;")})})}},
        {std::string("a\0b", 3), {para({runs({R("a\uFFFDb")})})}},
        // Invalid UTF-8 is read lossily.
        {"a\xFF", {para({runs({R("a\uFFFD")})})}},
        {"<BR/>x<Br />y", {para({{}, runs({R("x")}), runs({R("y")})})}},
        {"a</br>b", {para({runs({R("a")}), runs({R("b")})})}},
    });
}

TEST(HtmlToBlocks, LinksAndTheirNumbers) {
    // A second anchor closes the first, which is why "c" in the nested row is plain text. An
    // anchor without an address is still a link, with an empty target. The modal class is found
    // among several class names, and a missing data-modal gives an empty name. In the row with a
    // heading, the text after it gets number 1 again, not 3.
    expect_blocks({
        {"<a href=\"https://h\">x</a>", {para({runs({R("x").href("https://h", 1).accent(2)})})}},
        {"<a href=\"a\">x</a> <a href=\"b\">y</a>",
         {para({runs({R("x").href("a", 1).accent(2), R(" "), R("y").href("b", 2).accent(2)})})}},
        {"<a href=\"#\" class=\"changelog-modal-link\" data-modal=\"news\">see</a>",
         {para({runs({R("see").modal("news", 1).accent(2)})})}},
        {"<a class=\"x  changelog-modal-link\">m</a>",
         {para({runs({R("m").modal("", 1).accent(2)})})}},
        {"<a>n</a>", {para({runs({R("n").href("", 1).accent(2)})})}},
        {"<a href=\"x\">a<a href=\"y\">b</a>c</a>",
         {para({runs({R("a").href("x", 1).accent(2), R("b").href("y", 2).accent(2), R("c")})})}},
        // One anchor across two blocks gets a number in each.
        {"<a href=\"u\">a<h1>b</h1>c</a>",
         {para({runs({R("a").href("u", 1).accent(2)})}),
          heading(1, runs({R("b").href("u", 2).accent(2)})),
          para({runs({R("c").href("u", 1).accent(2)})})}},
        // Attributes: first wins, quotes of both kinds, unquoted, entities, case.
        {"<A HREF='x&amp;y' href=\"z\">l</a>", {para({runs({R("l").href("x&y", 1).accent(2)})})}},
        {"<a href = u/v>l</a>", {para({runs({R("l").href("u/v", 1).accent(2)})})}},
        {"<a href=>l</a>", {para({runs({R("l").href("", 1).accent(2)})})}},
        {"<a data-x href=\"q\">l</a>", {para({runs({R("l").href("q", 1).accent(2)})})}},
    });
}

TEST(HtmlToBlocks, Spoilers) {
    // A span counts as a spoiler by its class alone. The blank spoiler loses its space but keeps
    // number and accent, so there is still something to show. The lone em stays as an empty italic
    // run because there is no neighbour with text to carry its style.
    expect_blocks({
        {"<span class=\"spoiler\">x</span> and <span class=\"spoiler\">y</span>",
         {para({runs({R("x").spoiler(1).accent(3), R(" and "), R("y").spoiler(2).accent(3)})})}},
        {"<span>x</span>", {para({runs({R("x")})})}},
        // An empty spoiler still shows: it keeps its run and the space before it.
        {"a <span class=\"spoiler\"></span>",
         {para({runs({R("a "), R("").spoiler(1).accent(3)})})}},
        {"<span class=\"spoiler\"> </span>b", {para({runs({R("").spoiler(1).accent(3), R("b")})})}},
        // An empty styled run goes where a neighbour with text carries its style.
        {"x<a href=\"u\"><em>b</em></a>",
         {para({runs({R("x"), R("b").italic().href("u", 1).accent(2)})})}},
        {"<em></em>", {para({runs({R("").italic()})})}},
    });
}

TEST(HtmlToBlocks, Lists) {
    // Lists are repaired, not rejected: an item without a list gets one, an unclosed item ends at
    // the next, and a list placed directly in another adds no empty level. Blocks do not nest
    // freely, though: a heading inside an item, or a list inside a heading, only adds its text. A
    // break after a closed item joins that item.
    expect_blocks({
        {"<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul>",
         {list({item(runs({R("a")})), item(runs({R("b")}), {item(runs({R("c")}))})})}},
        {"<li>a</li>", {list({item(runs({R("a")}))})}},
        {"<ul><li>a<li>b</ul>", {list({item(runs({R("a")})), item(runs({R("b")}))})}},
        // Text before the first item makes one; blank text is skipped.
        {"<ul> x <li>a</li>\n</ul>", {list({item(runs({R("x")})), item(runs({R("a")}))})}},
        {"<ul><ul><li>c</li></ul></ul>", {list({item(runs({R("c")}))})}},
        {"<ul><li>a</li><br></ul>", {list({item(runs({R("a"), kBreak}))})}},
        {"<ul><li>a<h1>h</h1></li></ul>", {list({item(runs({R("ah")}))})}},
        {"<h1>a<ul><li>b</li><li>c</li></ul></h1>", {heading(1, runs({R("abc")}))}},
        {"<ul><li>a<br>b</li></ul>", {list({item(runs({R("a"), kBreak, R("b")}))})}},
        // A closing "li" stops at a list; a "li" closes the item below a span.
        {"<ul><li>a<ul></li>b</ul></ul>", {list({item(runs({R("a")}), {item(runs({R("b")}))})})}},
    });
}

TEST(RenderMarkdown, TheWorkedExampleBlockByBlock) {
    const std::string markdown = "# Обновление\nТекст **жирный**\n- пункт 1\n- пункт 2\n> цитата";
    const std::string html =
        "<h1>Обновление</h1>Текст <strong>жирный</strong><ul><li>пункт 1</li><li>пункт "
        "2</li></ul><blockquote>цитата</blockquote>";
    // The HTML in between is pinned as well, so a failure shows which of the two stages went
    // wrong.
    EXPECT_EQ(markdown_to_html(markdown), html);
    const auto blocks = render_markdown(markdown);
    // Must be an ASSERT: the lines below index four blocks and would read past the end of a
    // shorter result.
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0], heading(1, runs({R("Обновление")})));
    EXPECT_EQ(blocks[1], para({runs({R("Текст "), R("жирный").bold().accent(1)})}));
    EXPECT_EQ(blocks[2], list({item(runs({R("пункт 1")})), item(runs({R("пункт 2")}))}));
    EXPECT_EQ(blocks[3], quote(runs({R("цитата")})));
    EXPECT_TRUE(render_markdown("").empty());
    // The oddity of '**a': an empty italic run that nothing covers stays.
    EXPECT_EQ(render_markdown("**a"),
              (std::vector<MdBlock>{para({runs({R("").italic(), R("a")})})}));
}

// Link numbers run on from one block to the next: the paragraph uses 1 and 2, so the link in the
// quote is 3. Spoilers have a count of their own, which is why the spoiler after two links is 1.
TEST(RenderMarkdown, LinksSpoilersAndQuotesFromMarkdown) {
    // Links number per block; a bare URL links itself; a spoiler counts from 1.
    EXPECT_EQ(
        render_markdown("[сайт](https://h/a) и https://g ||тайна||\n> [q](http://q)"),
        (std::vector<MdBlock>{para({runs({R("сайт").href("https://h/a", 1).accent(2), R(" и "),
                                          R("https://g").href("https://g", 2).accent(2), R(" "),
                                          R("тайна").spoiler(1).accent(3)})}),
                              quote(runs({R("q").href("http://q", 3).accent(2)}))}));
    // A lone CR stays in the HTML and the reader reads it as a line break's white space.
    EXPECT_EQ(render_markdown("a\rb"), (std::vector<MdBlock>{para({runs({R("a b")})})}));
    // Two spaces of indent make "b" a child of "a", and the return to no indent puts "c" beside
    // "a".
    EXPECT_EQ(render_markdown("- a\n  - b\n- c"),
              (std::vector<MdBlock>{
                  list({item(runs({R("a")}), {item(runs({R("b")}))}), item(runs({R("c")}))})}));
}

TEST(DecodeEntities, NumericAndNamed) {
    struct EntityCase {
        std::string text;
        std::string decoded;
        std::size_t consumed;
    };
    // consumed counts the source bytes taken. Something that is no reference gives "&" and 1, so a
    // caller steps over the ampersand and reads the rest as text. Names need their semicolon and
    // exact case; numbers do not need it, so "&#65" takes 4 bytes and "&#65;" takes 5. Surrogates,
    // zero and values above 10FFFF become U+FFFD, still with all their digits taken: 3 + 40 + 1 =
    // 44 for the forty f's.
    const EntityCase cases[] = {
        {"&amp;", "&", 5},
        {"&lt;", "<", 4},
        {"&gt;", ">", 4},
        {"&quot;", "\"", 6},
        {"&apos;", "'", 6},
        {"&nbsp;", "\u00A0", 6},
        {"&amp", "&", 1},
        {"&AMP;", "&", 1},
        {"&foo;", "&", 1},
        {"&", "&", 1},
        {"&#", "&", 1},
        {"&#x", "&", 1},
        {"&#;", "&", 1},
        {"&#x;", "&", 1},
        {"&#65", "A", 4},
        {"&#65;", "A", 5},
        {"&#x41;", "A", 6},
        {"&#X41x", "A", 5},
        {"&#0;", "\uFFFD", 4},
        {"&#xD800;", "\uFFFD", 8},
        {"&#x110000;", "\uFFFD", 10},
        {"&#x10FFFF", "\U0010FFFF", 9},
        {"&#4294967295;", "\uFFFD", 13},
        // All the digits are taken, however many; an overflow is U+FFFD.
        {"&#00000000000000000000065;", "A", 26},
        {"&#4294967296", "\uFFFD", 12},
        {"&#x" + std::string(40, 'f') + ";", "\uFFFD", 44},
        {"&#1234567890123456789012345678901234567890", "\uFFFD", 42},
    };
    for (const auto& c : cases) {
        const DecodedEntity d = decode_entities(c.text, 0);
        EXPECT_EQ(d.text, c.decoded) << c.text;
        EXPECT_EQ(d.consumed, c.consumed) << c.text;
    }
    // With a start offset, consumed still counts from the ampersand: 4, not 5.
    EXPECT_EQ(decode_entities("x&lt;", 1), (DecodedEntity{"<", 4}));
}

TEST(SafeLinkUrl, HttpAndHttpsOnlyInStandardForm) {
    EXPECT_EQ(safe_link_url(""), std::nullopt);
    EXPECT_EQ(safe_link_url("ftp://h/x"), std::nullopt);
    EXPECT_EQ(safe_link_url("mailto:x"), std::nullopt);
    EXPECT_EQ(safe_link_url("/x"), std::nullopt);
    EXPECT_EQ(safe_link_url("javascript:alert(1)"), std::nullopt);
    EXPECT_EQ(safe_link_url("https://"), std::nullopt);
    // An accepted address comes back rewritten, not as given: scheme and host in lower case, an
    // empty path as "/", blanks as %20, and the scheme's default port dropped.
    EXPECT_EQ(safe_link_url("HTTPS://H"), "https://h/");
    EXPECT_EQ(safe_link_url("http://h/a b"), "http://h/a%20b");
    EXPECT_EQ(safe_link_url("https://h:443/p?q#f"), "https://h/p?q#f");
}

}  // namespace
}  // namespace zm_logic::markdown
