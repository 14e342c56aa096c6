#include "markdown/passes.h"
#include "zm_logic/markdown.h"

namespace zm_logic::markdown {

std::string markdown_to_html(std::string_view markdown) {
    if (markdown.empty()) return {};
    std::string text = passes::escape_html(markdown);
    text = passes::headings(text);
    text = passes::emphasis(text);
    text = passes::links(text);
    text = passes::bare_urls(text);
    text = passes::lists(text);
    text = passes::quotes(text);
    text = passes::spoilers(text);
    text = passes::line_breaks(text);
    text = passes::no_break_before_block(text);
    text = passes::no_break_after_block(text);
    return passes::collapse_breaks(text);
}

}  // namespace zm_logic::markdown
