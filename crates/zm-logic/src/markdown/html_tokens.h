#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The tokens of the HTML subset's reader: texts with entities decoded, and tags
// with lower-cased names and their attributes.
namespace zm_logic::markdown::html {

struct Attribute {
    std::string name;
    std::string value;
};

struct Token {
    enum class Kind : std::uint8_t { Text, Open, Close };

    Kind kind = Kind::Text;
    std::string text;                   // the text, or the tag's name
    std::vector<Attribute> attributes;  // the first of each name the reader uses

    // The value of an attribute; empty when the tag has none of that name.
    std::string_view attribute(std::string_view name) const;
};

// Hands each token of the text (line endings already LF) to the sink, in
// order, as it is read: a long text never holds all its tokens at once. A tag,
// comment or declaration that the end interrupts ends the tokens: the rest is lost.
void tokenize(std::string_view text, const std::function<void(Token&&)>& sink);

}  // namespace zm_logic::markdown::html
