#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zm_logic/rich_text.h"

// The project's markdown dialect: to a fixed HTML subset, to plain text, and
// from that HTML to rich-text blocks. Pure functions: no state, no failure,
// safe on any thread, linear in the text.
namespace zm_logic::markdown {

// The HTML fragment of a markdown text (escaping, headings, emphasis, links,
// bare URLs, lists, quotes, spoilers, line breaks, in that order).
std::string markdown_to_html(std::string_view markdown);

// The pairing rule: a marker, the shortest text up to the next marker on the
// same line and that marker become open + text + close. A marker without a
// partner on its line keeps its first character only. Empty open and close
// texts delete the markers.
std::string replace_inline_pairs(std::string_view text, std::string_view marker,
                                 std::string_view open, std::string_view close);

// The text with the marker and the ECMAScript white space after it deleted
// wherever the marker starts a line and at least one such space follows it.
std::string strip_line_prefix(std::string_view text, std::string_view marker);

// The position after the run of ECMAScript white space starting at pos.
std::size_t skip_js_whitespace(std::string_view text, std::size_t pos);

// The UTF-8 length (1 to 4) of the character at pos; 1 at the end of the text.
std::size_t char_len_at(std::string_view text, std::size_t pos);

// The plain text of a markdown text: heading and quote markers, emphasis and
// spoiler markers and link targets removed, trimmed.
std::string strip_markdown(std::string_view markdown);

// Blocks from HTML of the subset markdown_to_html writes (and the changelog's
// modal links). Tolerant: unknown tags are dropped, their text stays.
std::vector<MdBlock> html_to_blocks(std::string_view html);

// html_to_blocks(markdown_to_html(markdown)).
std::vector<MdBlock> render_markdown(std::string_view markdown);

struct DecodedEntity {
    std::string text;
    std::size_t consumed = 1;  // characters taken from the "&" on (entities are ASCII: also bytes)

    friend bool operator==(const DecodedEntity&, const DecodedEntity&) = default;
};

// The character reference starting at the "&" at index amp; a text without
// one gives "&" and consumes that character alone.
DecodedEntity decode_entities(std::string_view text, std::size_t amp);

// The URL in its standard serialisation when the text is an absolute http or
// https URL; nothing otherwise.
std::optional<std::string> safe_link_url(std::string_view text);

}  // namespace zm_logic::markdown
