/*
 * Escapes the markdown, then rewrites it to HTML pass by pass, swapping two buffers. Escaping runs
 * first so that tags added later stay tags; the quotes pass relies on it by looking for "&gt; ".
 */
#include <string>
#include <utility>

#include "markdown/passes.h"
#include "zm_logic/markdown.h"

namespace zm_logic::markdown {

std::string markdown_to_html(std::string_view markdown) {
    if (markdown.empty()) return {};
    std::string text;
    std::string next;
    passes::escape_html(markdown, text);
    // Each pass reads `text` and writes `next`; then they change places.
    const auto run = [&](auto&& pass) {
        pass(text, next);
        std::swap(text, next);
    };
    const auto pairs = [&](std::string_view marker, std::string_view open, std::string_view close) {
        passes::inline_pairs(text, marker, open, close, next);
        std::swap(text, next);
    };
    run(passes::headings);
    // Double markers go before single ones: with "*" first, "**a**" would become two empty em
    // elements around a plain "a".
    pairs("**", "<strong>", "</strong>");
    pairs("__", "<strong>", "</strong>");
    pairs("*", "<em>", "</em>");
    pairs("_", "<em>", "</em>");
    pairs("~~", "<del>", "</del>");
    // Links come after the "_" pass: append_link writes "_blank", and two links on one line would
    // offer it a pair of underscores.
    run(passes::links);
    run(passes::bare_urls);
    run(passes::lists);
    run(passes::quotes);
    pairs("||", "<span class=\"spoiler\">", "</span>");
    run(passes::line_breaks);
    run(passes::no_break_before_block);
    run(passes::no_break_after_block);
    run(passes::collapse_breaks);
    return text;
}

}  // namespace zm_logic::markdown
