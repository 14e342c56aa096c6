/*
 * Turns markdown into plain text by a chain of removals, each working on the result of the one
 * before. Markers and link targets go, while the text they enclose stays. Unlike in
 * markdown_to_html, nothing is escaped first, so the quote marker is a bare ">".
 */
#include "markdown/text_scan.h"
#include "zm_logic/markdown.h"
#include "zm_logic/text.h"

namespace zm_logic::markdown {

namespace {

// "[text](target)" becomes "text" for any non-empty target. The next "]" and
// ")" are remembered, so failing "[" never search the same text again.
std::string links_to_text(std::string_view text) {
    scan::ForwardFind close_bracket(text, ']');
    scan::ForwardFind close_paren(text, ')');
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (scan::copy_to_next(text, pos, '[', out)) continue;
        const std::size_t bracket = close_bracket.at_or_after(pos + 1);
        if (bracket != scan::npos && bracket != pos + 1 &&
            scan::starts_at(text, bracket + 1, "(")) {
            const std::size_t paren = close_paren.at_or_after(bracket + 2);
            if (paren != scan::npos && paren != bracket + 2) {
                // The first "]" and the first ")" after it decide: "[a](b(c)d)" leaves "ad)".
                out.append(text.substr(pos + 1, bracket - pos - 1));
                pos = paren + 1;
                continue;
            }
        }
        out.push_back(text[pos]);
        ++pos;
    }
    return out;
}

}  // namespace

std::string strip_markdown(std::string_view markdown) {
    // Longest marker first: "## # a" loses "##" in the second call and "#" in the third, ending as
    // "a".
    std::string text = strip_line_prefix(markdown, "###");
    text = strip_line_prefix(text, "##");
    text = strip_line_prefix(text, "#");
    for (const std::string_view marker : {"**", "__", "*", "_", "~~"}) {
        text = replace_inline_pairs(text, marker, "", "");
    }
    text = links_to_text(text);
    text = strip_line_prefix(text, ">");
    text = replace_inline_pairs(text, "||", "", "");
    // js_trim returns a view into `text`, so it is copied before `text` is destroyed.
    return std::string(js_trim(text));
}

}  // namespace zm_logic::markdown
