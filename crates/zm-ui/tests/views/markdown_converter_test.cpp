/*
 * Checks the converter that turns markdown into blocks away from the interface thread and hands
 * results back through a poster. The poster here is a plain queue, so a test calls convert(),
 * waits for the converter to go idle, then runs the queue, and only then do the callbacks fire.
 * Results are compared with the zm_logic functions called directly. The last test sends the
 * deepest list that fits the size limit through both conversion and drawing.
 */
#include "zm_ui/markdown_converter.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "../draw/draw_support.h"
#include "views/markdown/markdown.h"
#include "zm_logic/markdown.h"

namespace zm_ui {
namespace {

using zm_logic::markdown::List;
using zm_logic::markdown::MdListItem;

// Tasks posted to "the interface thread", run when the test says.
struct QueuePoster {
    // The converter may post from its own thread while the test empties the queue.
    std::mutex mutex;
    std::deque<zm_rt::UniqueFunction<void()>> tasks;

    // The returned poster points at this object, so the tests declare the queue before the
    // converter and it is destroyed after it.
    zm_rt::Poster poster() {
        return [this](zm_rt::UniqueFunction<void()> task) {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        };
    }
    void run_all() {
        std::deque<zm_rt::UniqueFunction<void()>> now;
        {
            std::lock_guard lock(mutex);
            // The tasks are taken out under the lock but run without it, so a task that posts
            // again doesn't deadlock; what it posts waits for the next run_all().
            now.swap(tasks);
        }
        for (auto& t : now) t();
    }
};

// An empty list has depth 0 and an item without children counts 1, so an item with one nested list
// gives 2. The recursion goes as deep as the list itself.
std::size_t depth_of(const std::vector<MdListItem>& items) {
    std::size_t deepest = 0;
    for (const auto& item : items) deepest = std::max(deepest, 1 + depth_of(item.children));
    return deepest;
}

TEST(ViewsMarkdownConverter, DeliversBlocksThroughThePoster) {
    QueuePoster posted;
    MarkdownConverter converter(posted.poster());
    std::vector<MdBlocks> got;
    converter.convert("news:1", "## Заголовок\n- пункт", {},
                      [&](MdBlocks blocks) { got.push_back(std::move(blocks)); });
    converter.wait_for_idle();
    EXPECT_TRUE(got.empty()) << "only the interface thread delivers";
    posted.run_all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], zm_logic::markdown::render_markdown("## Заголовок\n- пункт"));
}

TEST(ViewsMarkdownConverter, ANewerRequestOfTheSameOwnerDropsTheOlderResult) {
    QueuePoster posted;
    MarkdownConverter converter(posted.poster());
    std::vector<std::string> got;
    converter.convert("changelog", "старый", {}, [&](MdBlocks) { got.push_back("old"); });
    converter.convert("news:2", "другой", {}, [&](MdBlocks) { got.push_back("other"); });
    // This shares its owner with the first request and replaces it, while "news:2" has a different
    // owner and is delivered untouched.
    converter.convert("changelog", "новый", {}, [&](MdBlocks) { got.push_back("new"); });
    converter.wait_for_idle();
    posted.run_all();
    EXPECT_EQ(got, (std::vector<std::string>{"other", "new"}));
}

TEST(ViewsMarkdownConverter, RunsTheHtmlStepBetweenTheTwoPasses) {
    QueuePoster posted;
    MarkdownConverter converter(posted.poster());
    MdConvertOptions options;
    // The added text is HTML, so it shows up as a break in the blocks only if this step runs
    // before the second pass.
    options.html_step = [](std::string html) { return html + "<br>дополнение"; };
    MdBlocks got;
    converter.convert("changelog", "текст", options, [&](MdBlocks b) { got = std::move(b); });
    converter.wait_for_idle();
    posted.run_all();
    EXPECT_EQ(got, zm_logic::markdown::html_to_blocks(
                       zm_logic::markdown::markdown_to_html("текст") + "<br>дополнение"));
}

TEST(ViewsMarkdownConverter, CapCutsAtACharacterBoundaryAndAddsAnEllipsisLine) {
    bool cut = false;
    // Each of these letters takes 2 bytes, so the text is exactly 6 bytes long and a text equal to
    // the limit is left alone.
    EXPECT_EQ(cap_markdown("абв", 6, cut), "абв");
    EXPECT_FALSE(cut);
    // 5 bytes would split "в": the cut goes back to its start.
    EXPECT_EQ(cap_markdown("абв", 5, cut), "аб\n\xE2\x80\xA6");
    EXPECT_TRUE(cut);
    // The limit of 4 falls inside the 4-byte character that starts at byte 2, so the cut goes back
    // to 2. The ellipsis line is added on top and isn't counted against the limit.
    EXPECT_EQ(cap_markdown("ab\xF0\x9F\x98\x80", 4, cut), "ab\n\xE2\x80\xA6");
}

TEST(ViewsMarkdownConverter, DeepestListTheCapAllowsConvertsAndDrawsAtScaleTwo) {
    std::string text;
    // A line at depth d takes 2d + 4 bytes, so n levels need n * n + 3n bytes: 100 levels take
    // 10300.
    for (std::size_t depth = 0;; ++depth) {
        std::string line = std::string(2 * depth, ' ') + "- x\n";
        // Checked before appending, so the text stays within the limit and the converter has no
        // reason to cut it.
        if (text.size() + line.size() > MarkdownConverter::kMaxTextBytes) break;
        text += line;
    }
    QueuePoster posted;
    MarkdownConverter converter(posted.poster());
    MdBlocks blocks;
    converter.convert("deep", text, {}, [&](MdBlocks b) { blocks = std::move(b); });
    converter.wait_for_idle();
    posted.run_all();
    ASSERT_FALSE(blocks.empty());
    const auto* list = std::get_if<List>(&blocks.front());
    ASSERT_NE(list, nullptr);
    const std::size_t depth = depth_of(list->items);
    // Shows that the nesting survived the conversion; a flattened list would make the drawing
    // below prove nothing.
    EXPECT_GT(depth, 100u);
    std::cout << "deepest list: " << depth << " levels in " << text.size() << " bytes\n";

    draw::testing::CanvasFixture f(QSize(600, 400));
    draw::testing::FnView view([&](draw::Canvas& w) {
        views::markdown::MarkdownText md;
        // Copied rather than moved, because the view may be rendered more than once and needs the
        // blocks again.
        md.blocks = blocks;
        md.id = "changelog-markdown";
        md.preset = 2;
        return draw::div().w(draw::px(580)).child(std::move(md).into_element(w));
    });
    f.canvas->set_layers({&view});
    f.settle();
    const QImage shot = f.canvas->render_image(2.0);
    EXPECT_FALSE(shot.isNull());
}

}  // namespace
}  // namespace zm_ui
