/*
 * Checks that equality of block lists reaches every level it should. A copy starts equal, then one
 * field at a time is changed and the lists must differ.
 */
#include "zm_logic/rich_text.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace zm_logic::markdown {
namespace {

TEST(RichText, BlocksCompareEqualFieldByField) {
    MdSpan link;
    link.text = "x";
    link.link = LinkTarget::href("https://h");
    link.link_id = 1;
    link.accent = 2;
    MdSpan plain;
    plain.text = "c";
    MdListItem child;
    child.runs = {plain};
    MdListItem item;
    item.runs = {link};
    item.children = {child};
    Heading heading;
    heading.runs = {link};
    heading.level = 2;
    List list;
    list.items = {item};
    const std::vector<MdBlock> blocks = {heading, list};

    std::vector<MdBlock> copy = blocks;
    EXPECT_EQ(copy, blocks);
    // The deepest change: a span inside a child item, reached through list, item and child.
    std::get<List>(copy[1]).items[0].children[0].runs[0].italic = true;
    EXPECT_NE(copy, blocks);
    copy = blocks;
    // The link text stays the same, so only its kind can make the difference.
    std::get<Heading>(copy[0]).runs[0].link = LinkTarget::modal("https://h");
    EXPECT_NE(copy, blocks);
    copy = blocks;
    std::get<Heading>(copy[0]).level = 1;
    EXPECT_NE(copy, blocks);
    // Both are empty, so the block type alone must tell them apart.
    EXPECT_NE(MdBlock(Quote{}), MdBlock(Paragraph{}));
}

}  // namespace
}  // namespace zm_logic::markdown
