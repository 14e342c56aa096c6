#include "zm_logic/markdown.h"

namespace zm_logic::markdown {

std::size_t skip_js_whitespace(std::string_view text, std::size_t pos) {
    (void)text;
    return pos;
}

std::size_t char_len_at(std::string_view text, std::size_t pos) {
    (void)text;
    (void)pos;
    return 1;
}

std::string replace_inline_pairs(std::string_view text, std::string_view marker,
                                 std::string_view open, std::string_view close) {
    (void)marker;
    (void)open;
    (void)close;
    return std::string(text);
}

std::string strip_line_prefix(std::string_view text, std::string_view marker) {
    (void)marker;
    return std::string(text);
}

}  // namespace zm_logic::markdown
