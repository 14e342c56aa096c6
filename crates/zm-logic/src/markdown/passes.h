#pragma once

#include <string>
#include <string_view>

// The whole-text passes of markdown_to_html, in the order it runs them. Each
// is one forward scan over the output of the one before.
namespace zm_logic::markdown::passes {

std::string escape_html(std::string_view text);
std::string headings(std::string_view text);
std::string emphasis(std::string_view text);
std::string links(std::string_view text);
std::string bare_urls(std::string_view text);
std::string lists(std::string_view text);
std::string quotes(std::string_view text);
std::string spoilers(std::string_view text);
std::string line_breaks(std::string_view text);
std::string no_break_before_block(std::string_view text);
std::string no_break_after_block(std::string_view text);
std::string collapse_breaks(std::string_view text);

// `<a href="{url}" target="_blank" rel="noopener">{text}</a>`.
void append_link(std::string& out, std::string_view url, std::string_view text);

}  // namespace zm_logic::markdown::passes
