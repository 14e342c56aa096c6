// The markdown dialect and the rich-text reader: markdown_to_html writes only
// its fixed vocabulary (no other markup, every "&" an entity), the blocks hold
// valid UTF-8 and link only to http(s) targets, the passes give the bytes of
// a literal reading of the rules, and the reader takes any bytes.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_target.h"
#include "markdown_oracle.h"
#include "zm_logic/markdown.h"
#include "zm_paths/text.h"

namespace {

namespace md = zm_logic::markdown;

// The oracle searches as the rules read, quadratically: compared up to here.
constexpr std::size_t kOracleLimit = 4096;
// The reader recurses once per element nesting level: raw bytes up to here
// nest at most 4096 levels ("<ul>" is four bytes).
constexpr std::size_t kRawHtmlLimit = 16 * 1024;

// --- The library calls ---------------------------------------------------------

std::string to_html(std::string_view markdown) {
    return md::markdown_to_html(markdown);
}
std::string strip(std::string_view markdown) {
    return md::strip_markdown(markdown);
}
std::vector<md::MdBlock> render(std::string_view markdown) {
    return md::render_markdown(markdown);
}
std::vector<md::MdBlock> read_html(std::string_view html) {
    return md::html_to_blocks(html);
}

// -------------------------------------------------------------------------------

// Outside the table's texts: no "<", ">", '"' or "'", and "&" only as one of
// the five entities.
bool lexically_closed(std::string_view html) {
    // The link tag is split around its target, so the address between the two pieces is scanned
    // like ordinary text and a stray quote in it is caught. No entry is a prefix of another, so
    // their order does not affect the match. Only the pieces are checked, not their pairing:
    // "</h1><h1>" passes.
    static constexpr std::array<std::string_view, 27> kVocabulary = {
        "&amp;",
        "&lt;",
        "&gt;",
        "&quot;",
        "&#39;",
        "<h1>",
        "</h1>",
        "<h2>",
        "</h2>",
        "<h3>",
        "</h3>",
        "<strong>",
        "</strong>",
        "<em>",
        "</em>",
        "<del>",
        "</del>",
        "<a href=\"",
        "\" target=\"_blank\" rel=\"noopener\">",
        "</a>",
        "<ul>",
        "</ul>",
        "<li>",
        "</li>",
        "<blockquote>",
        "</blockquote>",
        "<br>",
    };
    static constexpr std::array<std::string_view, 2> kSpoiler = {"<span class=\"spoiler\">",
                                                                 "</span>"};
    std::size_t pos = 0;
    while (pos < html.size()) {
        bool known = false;
        // Spans give the two arrays, which differ in length, one type to loop over.
        for (const auto& list : {std::span<const std::string_view>(kVocabulary),
                                 std::span<const std::string_view>(kSpoiler)}) {
            for (const std::string_view text : list) {
                // A known text is consumed whole, so its own brackets, quotes and "&" never reach
                // the character test below. In "a&lt;b" the position goes from 0 to 1, then over
                // the entity to 5, then to 6.
                if (html.substr(pos).starts_with(text)) {
                    pos += text.size();
                    known = true;
                    break;
                }
            }
            if (known) break;
        }
        if (known) continue;
        const char c = html[pos];
        // Reached only where no known text starts, so one of these characters is markup outside
        // the vocabulary: "a<b" fails at position 1, and so does "a&copy;".
        if (c == '<' || c == '>' || c == '"' || c == '\'' || c == '&') return false;
        ++pos;
    }
    return true;
}

bool runs_ok(const std::vector<md::MdSpan>& runs, bool http_only) {
    for (const md::MdSpan& run : runs) {
        if (!zm_paths::is_valid_utf8(run.text)) return false;
        // An id of 0 means none. Flag and id must agree both ways: a spoiler without an id fails,
        // and so does an id on a run that is not a spoiler. The link and its id follow the same
        // rule.
        if (run.spoiler != (run.spoiler_id != 0)) return false;
        if (run.link.has_value() != (run.link_id != 0)) return false;
        // Set for blocks rendered from markdown. Blocks read from raw HTML may link elsewhere, so
        // there only the text and the ids are held to a rule.
        if (http_only && run.link) {
            if (run.link->kind != md::LinkTarget::Kind::Href) return false;
            const std::string_view target = run.link->text;
            if (!target.starts_with("http://") && !target.starts_with("https://")) return false;
        }
    }
    return true;
}

// Recurses into the children, so a bad run at any depth fails the whole list. An empty list passes
// and ends the recursion.
bool items_ok(const std::vector<md::MdListItem>& items, bool http_only) {
    for (const md::MdListItem& item : items) {
        if (!runs_ok(item.runs, http_only) || !items_ok(item.children, http_only)) return false;
    }
    return true;
}

bool blocks_ok(const std::vector<md::MdBlock>& blocks, bool http_only) {
    for (const md::MdBlock& block : blocks) {
        // Stays true for a block that is none of the four types below, so such a block passes
        // without a look inside.
        bool ok = true;
        if (const auto* h = std::get_if<md::Heading>(&block)) {
            ok = runs_ok(h->runs, http_only) && h->level >= 1 && h->level <= 3;
        } else if (const auto* p = std::get_if<md::Paragraph>(&block)) {
            // Carrying ok along keeps an early failure; a later good line cannot overwrite it.
            for (const auto& line : p->lines) ok = ok && runs_ok(line, http_only);
        } else if (const auto* l = std::get_if<md::List>(&block)) {
            ok = items_ok(l->items, http_only);
        } else if (const auto* q = std::get_if<md::Quote>(&block)) {
            ok = runs_ok(q->runs, http_only);
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw = zm_fuzz::as_text(data, size);
    // The markdown functions get repaired text, so valid UTF-8 can be demanded of their output
    // without exception. The raw bytes are kept for the HTML reader, which has to cope with them
    // as they are.
    const std::string markdown = zm_paths::utf8_lossy(raw);

    const std::string html = to_html(markdown);
    ZM_FUZZ_CHECK(zm_paths::is_valid_utf8(html), "markdown_to_html output is valid UTF-8");
    ZM_FUZZ_CHECK(lexically_closed(html), "markdown_to_html writes only its vocabulary");
    const std::string plain = strip(markdown);
    ZM_FUZZ_CHECK(zm_paths::is_valid_utf8(plain), "strip_markdown output is valid UTF-8");

    const std::vector<md::MdBlock> blocks = render(markdown);
    ZM_FUZZ_CHECK(blocks_ok(blocks, true), "runs are valid UTF-8 and link to http(s) only");

    // Measured on the repaired text, since that is what the oracle searches. Longer inputs still
    // go through the vocabulary, UTF-8 and link checks above.
    if (markdown.size() <= kOracleLimit) {
        namespace oracle = zm_logic::markdown::oracle;
        ZM_FUZZ_CHECK(html == oracle::markdown_to_html(markdown),
                      "markdown_to_html agrees with the oracle");
        ZM_FUZZ_CHECK(plain == oracle::strip_markdown(markdown),
                      "strip_markdown agrees with the oracle");
    }
    if (raw.size() <= kRawHtmlLimit) {
        // Arbitrary HTML may hold any link target, so the http(s) rule is off; heading levels, ids
        // and UTF-8 are still checked.
        ZM_FUZZ_CHECK(blocks_ok(read_html(raw), false),
                      "html_to_blocks of raw bytes gives valid UTF-8");
    }
    return 0;
}
