/*
 * These tests load a news feed through the fake backend and check what the news store publishes.
 * The items are converted on the converter's own thread, and the store changes state only when the
 * finished result is applied on the interface thread. Tests that deliver a feed therefore answer
 * the request, wait for the converter and then settle, in that order. Previews, titles and image
 * lists come from plain functions that are tested directly, without a load.
 */
#include <future>

#include "state/news_convert.h"
#include "store_fixture.h"
#include "zm_ui/markdown_converter.h"

namespace zm_ui::testing {
namespace {

using state::news::NewsFeedState;
using state::news::preview_text;

zm_core::NewsItem item(std::string title, std::string content = "text",
                       std::vector<std::string> images = {}) {
    zm_core::NewsItem news;
    news.title = std::move(title);
    news.date = "5 марта 2025 г.";
    news.content = std::move(content);
    news.images = std::move(images);
    return news;
}

// Holds the converter's one thread until released, so that nothing else
// converts meanwhile.
class ConverterHold {
  public:
    explicit ConverterHold(AppContext& app) {
        // The wait uses a shared future, which the step can copy and which stays valid after this
        // object is gone. The promise is move-only, so a shared pointer lets the step hold it and
        // still be copied.
        auto released = release_.get_future().share();
        auto entered = std::make_shared<std::promise<void>>();
        auto started = entered->get_future();
        MdConvertOptions options;
        options.html_step = [released, entered](std::string html) {
            entered->set_value();
            released.wait();
            return html;
        };
        app.markdown_converter().convert("test-hold", "x", std::move(options), [](MdBlocks) {});
        // Returns only when the converter's thread is inside the step. Without this wait the test
        // could go on before the thread is really held.
        started.wait();
    }
    // Releasing here also covers a test that leaves the scope early; a thread held forever would
    // make wait_for_idle() hang.
    ~ConverterHold() { release(); }
    void release() {
        // A promise throws when it is set twice, so the flag lets the destructor follow an
        // explicit release().
        if (!released_) release_.set_value();
        released_ = true;
    }

  private:
    std::promise<void> release_;
    bool released_ = false;
};

class NewsStoreTest : public StoreTest {
  protected:
    state::news::NewsStore& news() { return *stores().news; }
    // The feed arrives; its conversion runs to the end and is applied.
    void deliver(std::vector<zm_core::NewsItem> items) {
        complete(kFetchNews, std::move(items));
        app().markdown_converter().wait_for_idle();
        settle();
    }
};

TEST_F(NewsStoreTest, AnEmptyFeedIsEmptyNotUnloaded) {
    auto load = news().load();
    EXPECT_TRUE(news().loading());
    deliver({});
    EXPECT_TRUE(load.done());
    EXPECT_EQ(news().feed_state(), NewsFeedState::Empty);
    EXPECT_FALSE(news().loading());
}

TEST_F(NewsStoreTest, ASecondLoadWhileOneRunsStartsNothing) {
    auto first = news().load();
    auto second = news().load();
    // The second task ends at once and does not wait for the first one's feed.
    EXPECT_TRUE(second.done());
    EXPECT_EQ(backend_->calls_of(kFetchNews).size(), 1u);
    deliver({item("a"), item("b")});
    EXPECT_EQ(news().feed_state(), NewsFeedState::Loaded);
    EXPECT_EQ(news().posts().size(), 2u);
}

TEST_F(NewsStoreTest, TheFeedIsConvertedOffTheInterfaceThread) {
    auto load = news().load();
    {
        ConverterHold hold(app());
        complete(kFetchNews, std::vector<zm_core::NewsItem>{item("a")});
        // The converter's thread is held: the interface thread converted nothing.
        EXPECT_TRUE(news().loading());
        // The store shows nothing of the feed until the conversion is complete, so the old state
        // and the loading flag stay together.
        EXPECT_EQ(news().feed_state(), NewsFeedState::NotLoaded);
        EXPECT_FALSE(load.done());
    }
    app().markdown_converter().wait_for_idle();
    settle();
    EXPECT_TRUE(load.done());
    EXPECT_EQ(news().feed_state(), NewsFeedState::Loaded);
}

TEST_F(NewsStoreTest, AFeedForAReleasedStoreIsDropped) {
    app().detach(news().load());
    complete(kFetchNews, std::vector<zm_core::NewsItem>{item("a")});
    // The request is answered before the store is deleted, so a converted feed can still come back
    // for it. Applying that result must notice the missing store and not touch freed memory.
    delete stores().news.data();
    app().markdown_converter().wait_for_idle();
    settle();
    EXPECT_TRUE(stores().news.isNull());
}

TEST_F(NewsStoreTest, ToggleExpandsCollapsesAndADeliveryCollapsesAll) {
    auto changes = count_changes(&news());
    // The return value is the new state: true for expanded, false for collapsed.
    EXPECT_TRUE(news().toggle_expanded(3));
    EXPECT_FALSE(news().toggle_expanded(3));
    // The index is not checked against the list.
    EXPECT_TRUE(news().toggle_expanded(7));
    settle();
    EXPECT_EQ(*changes, 3);
    app().detach(news().load());
    deliver({item("a")});
    // Index 7 was still expanded. Indices refer to positions in the old list, so keeping them
    // would expand unrelated posts of the new one.
    EXPECT_TRUE(news().expanded().empty());
}

TEST_F(NewsStoreTest, PreviewsCutAtTwoHundredUtf16Units) {
    const std::string a200(200, 'a');
    const std::string a199(199, 'a');
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    const std::string ya = "я";                    // one unit, two bytes
    std::string ya200;
    for (int i = 0; i < 200; ++i) ya200 += ya;
    // Exactly 200 units stay whole, and 201 are cut to 200 plus "...". After 199 letters the emoji
    // takes units 200 and 201, so the cut splits it and the half left over becomes U+FFFD. After
    // 198 letters it ends exactly at 200 and survives. The 200 Cyrillic letters take 400 bytes but
    // are not cut, which shows that bytes are not what is counted.
    const struct {
        std::string content;
        std::string preview;
    } cases[] = {
        {a200, a200},
        {a200 + "b", a200 + "..."},
        {a199 + emoji + "b", a199 + "\xEF\xBF\xBD..."},
        {std::string(198, 'a') + emoji + "b", std::string(198, 'a') + emoji + "..."},
        {ya200, ya200},
        {ya200 + ya, ya200 + "..."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(preview_text(c.content), c.preview) << c.content;
}

TEST_F(NewsStoreTest, OnlySafeImagesAreKeptWithTheirNumbers) {
    const auto post = state::news::plain_post(
        item("t", "x", {"ftp://img.example/a.png", "https://img.example/b.png"}));
    EXPECT_FALSE(post.cover) << "a rejected first image is no cover, and no later one is";
    ASSERT_EQ(post.images.size(), 1u);
    // Numbers start at 1 and follow the item's original list, so the https image keeps number 2
    // although the ftp one before it was dropped.
    EXPECT_EQ(post.images[0].first, 2u);
    EXPECT_EQ(post.images[0].second, "https://img.example/b.png");

    const auto both = state::news::plain_post(
        item("t", "x", {"https://img.example/a.png", "https://img.example/b.png"}));
    EXPECT_EQ(both.cover, "https://img.example/a.png");
    EXPECT_EQ(both.images.size(), 2u);
}

TEST_F(NewsStoreTest, TitlesLoseTheirMarkdown) {
    const std::pair<std::string, std::string> cases[] = {
        {"## Обновление **1.2**", "Обновление 1.2"},
        {"[Сайт](https://zelmora.example) открыт", "Сайт открыт"},
        {"||тайна||", "тайна"},
        {"", ""},
    };
    for (const auto& [title, plain] : cases) {
        // The date goes through unchanged, while the title loses its marks and keeps the text
        // inside links and spoilers.
        const auto post = state::news::plain_post(item(title));
        EXPECT_EQ(post.title, plain) << title;
        EXPECT_EQ(post.date, "5 марта 2025 г.");
    }
}

}  // namespace
}  // namespace zm_ui::testing
