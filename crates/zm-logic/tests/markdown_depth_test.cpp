#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "zm_logic/markdown.h"

namespace zm_logic::markdown {
namespace {

// The converter takes at most this much text, and runs on a thread with this stack.
constexpr std::size_t kContentCap = 256 * 1024;
constexpr std::size_t kConverterStack = 8 * 1024 * 1024;

// Runs the work on a thread of its own with the given stack size and joins it.
void run_with_stack(std::size_t stack_bytes, std::function<void()> work) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
    pthread_t thread;
    const auto entry = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, entry, &work), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Each item one space deeper than the last: the most list levels that
// fit in the cap (an item needs at least "- " and a line feed).
std::string deepest_list(std::size_t cap, std::size_t& levels) {
    std::string text;
    levels = 0;
    while (text.size() + levels + 3 <= cap) {
        text.append(levels, ' ');
        text.append("- \n");
        ++levels;
    }
    return text;
}

std::size_t depth_of(const MdListItem& item) {
    std::size_t depth = 1;
    const MdListItem* at = &item;
    while (!at->children.empty()) {
        EXPECT_EQ(at->children.size(), 1u);
        at = &at->children.front();
        ++depth;
    }
    return depth;
}

TEST(MarkdownDepth, TheDeepestListTheCapAllowsConvertsOnTheConverterStack) {
    std::size_t levels = 0;
    const std::string markdown = deepest_list(kContentCap, levels);
    ASSERT_GT(levels, 700u);
    std::size_t depth = 0;
    std::size_t blocks = 0;
    run_with_stack(kConverterStack, [&] {
        const std::vector<MdBlock> result = render_markdown(markdown);
        blocks = result.size();
        if (!result.empty()) {
            if (const auto* list = std::get_if<List>(&result.front());
                list && !list->items.empty()) {
                depth = depth_of(list->items.front());
            }
        }
        // Copies and comparisons walk as deep as the list.
        const std::vector<MdBlock> copy = result;
        EXPECT_EQ(copy, result);
    });
    EXPECT_EQ(blocks, 1u);
    EXPECT_EQ(depth, levels);
}

}  // namespace
}  // namespace zm_logic::markdown
