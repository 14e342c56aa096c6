#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <variant>
#include <vector>

#include "markdown/html_tokens.h"
#include "zm_logic/rich_text.h"

// The element tree that the reader builds from tokens: block and span nodes in
// an arena, each holding styled runs, breaks and child nodes in order.
namespace zm_logic::markdown::html {

struct LineBreak {};
struct ChildNode {
    std::size_t index = 0;
};
using NodeEntry = std::variant<MdSpan, LineBreak, ChildNode>;

struct Node {
    enum class Kind : std::uint8_t { Root, Heading, List, Item, Quote, Span };

    Kind kind = Kind::Root;
    std::uint8_t level = 0;        // headings
    std::uint32_t spoiler_id = 0;  // spans; 0 for a span that is no spoiler
    // A deque: a long text's root grows by small blocks, never by copying
    // one ever larger array.
    std::deque<NodeEntry> entries;
};

// Node 0 is the root.
struct Tree {
    std::vector<Node> nodes;
};

// The tree of a text whose line endings are already LF.
Tree build_tree(std::string_view text);

// Whether two runs carry the same style (every field but the text).
bool same_style(const MdSpan& a, const MdSpan& b);

}  // namespace zm_logic::markdown::html
