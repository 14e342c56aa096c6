/*
 * Checks path resolution and the last component on strings alone, so none of the paths has to
 * exist.
 */
#include "zm_paths/node.h"

#include <gtest/gtest.h>

namespace zm_paths::node {
namespace {

TEST(NodePathTest, ResolveNormalisesAgainstBase) {
    // Surplus ".." stops at the root, and an empty path gives the base. "b" on "/" is joined as
    // "//b", whose empty pieces are dropped.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"a/../b/./c/", "/x", "/x/b/c"}, {"/..", "/x", "/"},        {"", "/x", "/x"},
        {"/abs//p", "/x", "/abs/p"},     {"../../..", "/x/y", "/"}, {"b", "/", "/b"},
    };
    for (const auto& [path, base, expected] : cases) {
        EXPECT_EQ(resolve(path, base), expected) << path << " on " << base;
    }
}

TEST(NodePathTest, BasenameIsTheLastComponent) {
    EXPECT_EQ(basename("/a/b/"), "b");
    EXPECT_EQ(basename("b"), "b");
    // Nothing is left once the slashes are stripped.
    EXPECT_EQ(basename("/"), "");
    EXPECT_EQ(basename(""), "");
    EXPECT_EQ(basename("/a/b.json"), "b.json");
}

}  // namespace
}  // namespace zm_paths::node
