/*
 * Tests the news panel from its layout arithmetic up to a panel fed by a fake backend. Posts enter
 * through the news store, the panel activates cards near the viewport and asks for their pictures,
 * and the test answers those recorded requests itself. Decoded pictures then return through the
 * image cache and lead to new frames, so a test loads, settles, answers and settles again before
 * it looks. Cards carry their post's index in their ids; grid pictures use 1024 × post index +
 * picture index. The clock is moved by hand, which lets a scroll be caught half way.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../images/image_bytes.h"
#include "../shell/backend_slots.h"
#include "views/news.h"
#include "views_support.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/state/images.h"
#include "zm_ui/state/news.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;
using news::NewsPanel;
using state::news::NewsPost;
using zm_logic::markdown::MdBlock;
using zm_logic::markdown::MdSpan;
using zm_logic::markdown::Paragraph;

using zm_ui::testing::kFetchImage;
using zm_ui::testing::kOpenExternalUrl;

TEST(ViewsNewsHelpersTest, GridColumnsFollowTheCardsInnerWidth) {
    // The rows fit a 12 px gap and columns of at least 150 px. At 312 two columns fit exactly,
    // (312 - 12) / 2 = 150; at 473 a third falls one pixel short, so two share the width, (473 -
    // 12) / 2 = 230.5. There is at least one column, and its width doesn't fall below 1 even for a
    // card of no width.
    const struct {
        float W;
        int n;
        float T;
    } cases[] = {{300, 1, 300}, {312, 2, 150}, {100, 1, 100},
                 {0, 1, 1},     {474, 3, 150}, {473, 2, 230.5f}};
    for (const auto& c : cases) {
        const auto cols = news::grid_columns(c.W);
        EXPECT_EQ(cols.count, c.n) << c.W;
        EXPECT_FLOAT_EQ(cols.width, c.T) << c.W;
    }
}

TEST(ViewsNewsHelpersTest, TheCollapseScrollBringsTheCardToTheNearestEdgeOnlyWhenNeeded) {
    // The five numbers are the card's top, its height, the scroll position, the viewport's height
    // and the largest scroll. For the tall card that ends inside, the bottom is at 100 + 600 =
    // 700, and 700 - 400 = 300 brings it to the viewport's bottom. An empty result means the list
    // stays put.
    const struct {
        const char* name;
        float top, H, s, V, M;
        std::optional<float> want;
    } cases[] = {
        {"top above, short card: its top to the viewport's top", 100, 200, 250, 400, 2000, 100},
        {"top above, tall card ending inside: its bottom to the bottom", 100, 600, 500, 400, 2000,
         300},
        {"covers the viewport", 100, 900, 300, 400, 2000, std::nullopt},
        {"fully visible", 300, 100, 250, 400, 2000, std::nullopt},
        {"below, short: bottom to the viewport's bottom", 700, 100, 100, 400, 2000, 400},
        {"below, tall: its top to the top", 700, 500, 100, 400, 2000, 700},
        {"clamped to the end", 700, 100, 100, 400, 350, 350},
        {"less than half a pixel away", 100.3f, 50, 100, 400, 2000, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(news::collapse_target(c.top, c.H, c.s, c.V, c.M), c.want) << c.name;
    }
    // Time doesn't grow in step with distance: a single pixel still gets 150 ms, and 3600 px get
    // 500 although 144 px already take 200.
    EXPECT_FLOAT_EQ(news::collapse_scroll_ms(1), 150);
    EXPECT_FLOAT_EQ(news::collapse_scroll_ms(3600), 500);
    EXPECT_FLOAT_EQ(news::collapse_scroll_ms(144), 200);
}

std::vector<MdBlock> paragraph(const std::string& text) {
    Paragraph p;
    MdSpan span;
    span.text = text;
    p.lines.push_back({span});
    return {p};
}

// Shared by the posts and the checks, so a fetched URL can be traced back to its post.
std::string cover_url(std::size_t i) {
    return "https://img.test/cover-" + std::to_string(i) + ".png";
}

// The first picture doubles as the cover, so it appears in the grid as well. Picture numbers start
// at 1 while the URLs count from 0. With no images the cover stays unset.
NewsPost post(std::size_t i, int images = 1) {
    NewsPost p;
    p.title = "Обновление " + std::to_string(i);
    p.date = "5 марта 2025 г.";
    p.preview = paragraph("Коротко о главном в новости номер " + std::to_string(i) + "...");
    p.body = paragraph(
        "Полный текст новости номер " + std::to_string(i) +
        ". Мы обновили сервер, добавили новые предметы и поправили ошибки, о которых вы писали.");
    for (int j = 0; j < images; ++j) {
        const std::string url =
            j == 0 ? cover_url(i)
                   : "https://img.test/pic-" + std::to_string(i) + "-" + std::to_string(j) + ".png";
        p.images.emplace_back(static_cast<std::uint32_t>(j + 1), url);
    }
    if (images > 0) p.cover = p.images.front().second;
    return p;
}

// The holder is listed first because bases are built in that order: the backend has to exist when
// it is passed to the second base. A member of this class would be built too late.
class ViewsNewsPanel : protected FakeBackendHolder, public ViewsTest {
  protected:
    ViewsNewsPanel() : ViewsTest(backend_) {}

    NewsPanel& panel() { return static_cast<NewsPanel&>(root().child(Child::News)); }
    state::news::NewsStore& news() { return *app().stores().news; }
    state::images::ImageCache& images() { return *app().stores().images; }
    float scale() const { return static_cast<float>(fixture_.canvas->devicePixelRatioF()); }
    bool shown(std::string_view id) { return canvas().bounds_of(id).has_value(); }

    // The second settle gives the panel a chance to act on what the first layout measured.
    void load(std::vector<NewsPost> posts) {
        news().apply_posts(std::move(posts));
        settle();
        settle();
    }
    // Covers all requests since the test began, answered or not, with repeats merged.
    std::set<std::string> fetched() {
        std::set<std::string> urls;
        for (const auto& call : backend_->calls_of(kFetchImage)) urls.insert(call.args.at(0));
        return urls;
    }
    // Answers every pending picture fetch with a picture (or a failure for
    // URLs in `failing`), then lets the decodes land.
    void answer_fetches(const std::set<std::string>& failing = {}) {
        const auto calls = backend_->calls_of(kFetchImage);
        std::size_t pending = backend_->pending(kFetchImage);
        // The recorded calls include those already answered, and the pending ones are the last of
        // them: with 5 calls and 2 pending, the loop starts at index 3. It counts on the backend
        // completing them in the order they were made.
        const std::size_t first = calls.size() - pending;
        for (std::size_t i = first; i < calls.size(); ++i) {
            zm_core::FetchedImage image;
            // An image left without bytes is what a failed fetch looks like here.
            if (!failing.contains(calls[i].args.at(0))) {
                image.bytes = std::make_shared<const std::string>(
                    zm_ui::images::testing::png_bytes(zm_ui::images::testing::bands(
                        64, 48, {{20, Qt::red}, {44, Qt::darkCyan}, {64, Qt::yellow}})));
                image.format = zm_core::ImageFormat::Png;
            }
            backend_->complete(kFetchImage, std::move(image));
        }
        settle();
        // The settle before this hands the bytes over, so the decodes have begun and there is
        // something to wait for. The two after it bring in the results and draw them.
        images().wait_for_decodes();
        settle();
        settle();
    }
    // A negative `dy` scrolls down the list. The event has no scroll phase, as from a plain mouse
    // wheel.
    void wheel(QPoint at, int dy) {
        QWheelEvent event(QPointF(at), QPointF(canvas().mapToGlobal(at)), QPoint(0, dy),
                          QPoint(0, dy * 3), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&canvas(), &event);
        settle();
    }
    void shot(std::string_view name) {
        // Rounds outwards, so that a section with fractional bounds keeps its edge pixels.
        const QRect area = canvas().bounds_of("news-section")->toAlignedRect();
        save_screenshot(canvas().grab(area).toImage(),
                        "news-" + std::string(name) + "@" + std::to_string(int(scale())) + "x");
    }
};

TEST_F(ViewsNewsPanel, PicturesAreFetchedForCoversNearTheViewportAndForOpenGrids) {
    std::vector<NewsPost> posts;
    // Post 25 is far down and has three pictures, which makes its grid's requests distinct from
    // its cover's.
    for (std::size_t i = 0; i < 30; ++i) posts.push_back(post(i, i == 25 ? 3 : 1));
    load(posts);
    // Every near cover, none far below.
    const auto first = fetched();
    ASSERT_FALSE(first.empty());
    std::size_t near = 0;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        if (first.contains(cover_url(i))) {
            ++near;
            EXPECT_TRUE(panel().activated().contains(i)) << i;
        }
    }
    // The counted covers make up the whole set, so no other picture was requested yet.
    EXPECT_EQ(near, first.size());
    EXPECT_LT(near, 12u);
    EXPECT_FALSE(first.contains(cover_url(29)));
    answer_fetches();
    shot("loaded");

    // Expanding a far post fetches its cover and its grid's pictures.
    panel().toggle_post(25);
    settle();
    settle();
    const auto after = fetched();
    EXPECT_TRUE(after.contains(cover_url(25)));
    EXPECT_TRUE(after.contains("https://img.test/pic-25-1.png"));
    EXPECT_TRUE(after.contains("https://img.test/pic-25-2.png"));
    EXPECT_FALSE(after.contains(cover_url(29)));
    // One of the two grid pictures fails, so both outcomes can be checked side by side.
    answer_fetches({"https://img.test/pic-25-2.png"});
    EXPECT_TRUE(shown("news-image-img-" + std::to_string(1024 * 25 + 1)));
    // A failed picture keeps its slot number but shows the failure element in place of the image.
    EXPECT_FALSE(shown("news-image-img-" + std::to_string(1024 * 25 + 2)));
    EXPECT_TRUE(shown("news-image-failed-" + std::to_string(1024 * 25 + 2)));
}

TEST_F(ViewsNewsPanel, AnUnchangedFeedKeepsTheCoversAndANewOneClearsThem) {
    std::vector<NewsPost> posts{post(0), post(1), post(2)};
    load(posts);
    answer_fetches();
    EXPECT_EQ(panel().covers_kept(), 3u);
    news().apply_posts(posts);
    // Equal content counts as no change, so the covers and the activated cards survive.
    settle();
    EXPECT_EQ(panel().covers_kept(), 3u);
    EXPECT_EQ(panel().activated().size(), 3u);
    // One changed title is enough to drop the covers of all three posts.
    posts[1].title = "Другой заголовок";
    news().apply_posts(posts);
    // Cleared with the change, before any render fills them again.
    EXPECT_EQ(panel().covers_kept(), 0u);
    EXPECT_TRUE(panel().activated().empty());
    settle();
    // No fetch was answered since the change, so the pictures come back from the image cache.
    EXPECT_EQ(panel().covers_kept(), 3u);
}

TEST_F(ViewsNewsPanel, ALinkOpensOutsideWithoutTogglingTheCard) {
    load({post(0), post(1)});
    panel().on_link(zm_logic::markdown::LinkTarget::href("https://zelmora.test/news"));
    // The clock stands still between the two calls, so this toggle is taken for part of the link's
    // click and ignored, without a sound.
    panel().toggle_post(0);  // the card's own click right after the link's
    settle();
    EXPECT_FALSE(news().expanded().contains(0));
    EXPECT_EQ(sounds_played(), 0u);
    const auto opened = backend_->calls_of(kOpenExternalUrl);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args.at(0), "https://zelmora.test/news");
    // A modal target leads nowhere in news.
    panel().on_link(zm_logic::markdown::LinkTarget::modal("settings"));
    EXPECT_EQ(backend_->calls_of(kOpenExternalUrl).size(), 1u);
    // 60 ms later the link no longer holds back the card, and the same call expands it.
    advance(60ms);
    panel().toggle_post(0);
    settle();
    EXPECT_TRUE(news().expanded().contains(0));
}

TEST_F(ViewsNewsPanel, CollapsingScrollsTheCardBackAndAHandScrollStopsIt) {
    std::vector<NewsPost> posts;
    // Without pictures, no decode can change a card's height in the middle of the scroll.
    for (std::size_t i = 0; i < 12; ++i) posts.push_back(post(i, 0));
    load(posts);
    click("news-item-1");
    EXPECT_TRUE(news().expanded().contains(1));
    EXPECT_EQ(sounds_played(), 1u);
    settle();
    auto& scroll = *panel().scroll();
    ASSERT_GT(scroll.max_offset().y(), 0.5);
    // The card's top scrolled 60 px above the viewport.
    const double card_top = scroll.child_bounds(1)->top() - scroll.viewport().top();
    // Offsets are negative once the list is scrolled down, hence the sign.
    scroll.set_offset({0, -(card_top + 60)});
    // Has a frame drawn at the new offset, so that the collapse starts out from this position.
    canvas().schedule_frame();
    settle();
    panel().collapse_post(1);
    settle();
    EXPECT_FALSE(news().expanded().contains(1));
    EXPECT_EQ(sounds_played(), 2u);
    advance(100ms);
    EXPECT_TRUE(panel().scroll_anim_active());
    // 40 × 16 = 640 ms, longer than the 500 ms that even the longest distance tried above takes.
    for (int i = 0; i < 40; ++i) advance(16ms);
    EXPECT_FALSE(panel().scroll_anim_active());
    EXPECT_NEAR(-scroll.offset().y(), card_top, 0.5);

    // Again, stopped by the wheel on the way.
    panel().toggle_post(1);
    settle();
    // Further away than the first time, so that the scroll is still running when the wheel turns.
    scroll.set_offset({0, -(card_top + 300)});
    canvas().schedule_frame();
    settle();
    panel().collapse_post(1);
    settle();
    advance(100ms);
    advance(50ms);
    ASSERT_TRUE(panel().scroll_anim_active());
    wheel(QPoint(200, 400), -40);
    const double after_wheel = scroll.offset().y();
    for (int i = 0; i < 40; ++i) advance(16ms);
    EXPECT_FALSE(panel().scroll_anim_active());
    // Compared without tolerance: a single further step of the animation would move the offset
    // away from where the wheel left it.
    EXPECT_DOUBLE_EQ(scroll.offset().y(), after_wheel);
}

// A card's height is learned once: leaving the viewport (a stand-in box) and
// coming back near it (a card again) must not move the cards below it, or
// every scroll step would repaint the whole column.
TEST_F(ViewsNewsPanel, CardsKeepTheirHeightsWhileTheListScrollsAwayAndBack) {
    std::vector<NewsPost> posts;
    for (std::size_t i = 0; i < 30; ++i) {
        posts.push_back(post(i));
        // Excerpts of one to four lines.
        std::string excerpt;
        // Gives 6, 15, 24 or 33 words in turn, so that neighbouring cards differ in height.
        for (std::size_t w = 0; w < 6 + 9 * (i % 4); ++w) {
            excerpt.append("слово").append(std::to_string(w)).append(" ");
        }
        posts.back().preview = paragraph(excerpt);
    }
    load(posts);
    answer_fetches();
    std::map<std::size_t, double> heights;
    const auto check = [&](const char* when) {
        for (std::size_t i = 0; i < posts.size(); ++i) {
            const auto bounds = canvas().bounds_of("news-item-" + std::to_string(i));
            // A card that isn't in the current frame has no bounds and is passed over.
            if (!bounds) continue;
            // The first sighting stores the height and later ones are compared with it, so the
            // order of the scroll steps decides which is the reference.
            const auto [it, first] = heights.emplace(i, bounds->height());
            if (!first) {
                EXPECT_DOUBLE_EQ(bounds->height(), it->second) << when << ", card " << i;
            }
        }
    };
    check("at rest");
    for (int step = 0; step < 30; ++step) {
        wheel(QPoint(200, 400), -120);
        settle();
        check("scrolling down");
    }
    for (int step = 0; step < 30; ++step) {
        wheel(QPoint(200, 400), 120);
        settle();
        check("scrolling up");
    }
    // Guards against an empty success: with few cards seen, the comparisons above would prove
    // little.
    EXPECT_GE(heights.size(), 20u);
}

TEST_F(ViewsNewsPanel, AnOverflowingListGetsTheScrollbarAndTheWiderPadding) {
    load({post(0, 0)});
    EXPECT_FALSE(shown("news-scrollbar"));
    // Kept from the short list and used again for the long one. The list itself keeps its width,
    // and just the padding grows by 10 px, from 8 to 18, to make room for the scrollbar.
    const double list_width = canvas().bounds_of("news-list")->width();
    EXPECT_DOUBLE_EQ(canvas().bounds_of("news-item-0")->width(), list_width - 8);
    std::vector<NewsPost> posts;
    for (std::size_t i = 0; i < 10; ++i) posts.push_back(post(i, 0));
    load(posts);
    EXPECT_TRUE(shown("news-scrollbar"));
    EXPECT_DOUBLE_EQ(canvas().bounds_of("news-item-0")->width(), list_width - 18);
    shot("overflowing-no-covers");
}

TEST_F(ViewsNewsPanel, APostWithoutImagesHasNoCoverAndNoGrid) {
    load({post(0, 0), post(1, 2)});
    answer_fetches();
    EXPECT_FALSE(shown("news-bg-0"));
    EXPECT_TRUE(shown("news-bg-1"));
    panel().toggle_post(0);
    panel().toggle_post(1);
    settle();
    settle();
    // Expanding asks for the grid's pictures, so there are new requests to answer.
    answer_fetches();
    EXPECT_FALSE(shown("news-image-0"));
    // Post 1 starts at 1024 × 1, so its two pictures are 1024 and 1025. Post 0 would have begun at
    // 0, which must be absent, though it did expand and has its collapse button.
    EXPECT_TRUE(shown("news-image-1024"));
    EXPECT_TRUE(shown("news-image-1025"));
    EXPECT_TRUE(shown("news-collapse-0"));
    shot("expanded");
}

TEST_F(ViewsNewsPanel, AnEmptyFeedSaysSoAndAnIdleWindowDrawsNothing) {
    load({});
    shot("empty");
    load({post(0), post(1), post(2), post(3), post(4), post(5), post(6)});
    answer_fetches();
    // Parks the pointer in a corner of the window, and the second that follows lets running
    // animations end before the counters are read.
    hover(QPoint(990, 690));
    advance(1s);
    const auto frames = canvas().frames_drawn();
    const auto renders = panel().renders();
    advance(1s);
    advance(1s);
    // Two idle seconds must add neither a frame nor a render. A timer or tween left running would
    // raise one of the two.
    EXPECT_EQ(canvas().frames_drawn(), frames);
    EXPECT_EQ(panel().renders(), renders);
}

}  // namespace
}  // namespace zm_ui::views::testing
