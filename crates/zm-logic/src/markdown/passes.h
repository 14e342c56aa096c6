#pragma once

#include <string>
#include <string_view>

// The whole-text passes of markdown_to_html, in the order it runs them. Each
// is one forward scan over the output of the one before.
namespace zm_logic::markdown::passes {

// Each pass writes into `out`, which it clears first; markdown_to_html hands
// two buffers back and forth, so a long text is not allocated anew per pass.
void escape_html(std::string_view text, std::string& out);
void headings(std::string_view text, std::string& out);
// The pairing rule (replace_inline_pairs); emphasis and spoilers are made of it.
void inline_pairs(std::string_view text, std::string_view marker, std::string_view open,
                  std::string_view close, std::string& out);
void links(std::string_view text, std::string& out);
void bare_urls(std::string_view text, std::string& out);
void lists(std::string_view text, std::string& out);
void quotes(std::string_view text, std::string& out);
void line_breaks(std::string_view text, std::string& out);
void no_break_before_block(std::string_view text, std::string& out);
void no_break_after_block(std::string_view text, std::string& out);
void collapse_breaks(std::string_view text, std::string& out);

// `<a href="{url}" target="_blank" rel="noopener">{text}</a>`.
void append_link(std::string& out, std::string_view url, std::string_view text);

}  // namespace zm_logic::markdown::passes
