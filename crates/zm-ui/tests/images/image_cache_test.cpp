/*
 * Tests how the image cache fetches, decodes, remembers failures and evicts, using a fake backend
 * that the test answers by hand. A `get` reports the current state at once and starts the work
 * that is missing; `answer` then completes the pending fetch and `drain` lets the decoded result
 * reach the cache. The cache keeps fetched bytes per URL and decoded pictures per URL and fit,
 * which is why the tests count fetches separately from states.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "image_bytes.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/main_thread.h"
#include "zm_ui/state/images.h"

namespace zm_ui::state::images {
namespace {

using namespace zm_ui::images::testing;
using Kind = ImageState::Kind;
// Must equal the slot number the fake backend uses for image fetches, or `complete` and `calls_of`
// would address another command.
constexpr int kFetchImage = 25;

class ImageCacheTest : public ::testing::Test {
  protected:
    ImageCacheTest() {
        cache.connect_fetcher(
            [this](std::string url) { return backend.fetch_image(std::move(url)); }, main.poster());
        QObject::connect(&cache, &Store::changed, [this] { ++notified; });
    }

    // Completes a fetch that a `get` has already started, so call `get` first. The format defaults
    // to PNG whatever the bytes hold, which lets a test pass undecodable data as a picture.
    void answer(const std::string& bytes, zm_core::ImageFormat format = zm_core::ImageFormat::Png) {
        backend.complete(kFetchImage,
                         zm_core::FetchedImage{std::make_shared<const std::string>(bytes), format});
        drain();
    }
    // Lets decodes finish and their results reach the cache.
    void drain() {
        // One round is not enough: the fetched bytes arrive through the event loop before their
        // decode can begin, and the decoded picture then needs another pass to come back.
        for (int i = 0; i < 3; ++i) {
            cache.wait_for_decodes();
            QCoreApplication::processEvents();
        }
    }

    zm_test::FakeBackend backend;
    MainThread main;
    // Declared before the cache, which is built from it; members are destroyed in reverse, so the
    // cache goes first.
    UpdateQueue updates;
    ImageCache cache{updates};
    int notified = 0;
    // Twice as wide as high, so that cover and contain give different sizes.
    const std::string png = png_bytes(bands(800, 400, {{800, Qt::blue}}));
};

TEST_F(ImageCacheTest, OneFetchPerUrlServesEveryFit) {
    EXPECT_EQ(cache.get("https://i.test/a.png", ImageFit::cover(200, 200)).kind, Kind::Loading);
    // The second fit is asked for while the first fetch is still open and must join it.
    EXPECT_EQ(cache.get("https://i.test/a.png", ImageFit::contain(400, 400)).kind, Kind::Loading);
    EXPECT_EQ(backend.calls_of(kFetchImage).size(), 1u);
    answer(png);
    EXPECT_GE(notified, 1);
    const auto cover = cache.get("https://i.test/a.png", ImageFit::cover(200, 200));
    const auto contain = cache.get("https://i.test/a.png", ImageFit::contain(400, 400));
    ASSERT_EQ(cover.kind, Kind::Ready);
    ASSERT_EQ(contain.kind, Kind::Ready);
    EXPECT_EQ(cover.image->size(), QSize(200, 200));
    // Contain scales 800 × 400 by one half to fit the width of 400, leaving a height of 200
    // instead of padding to a square.
    EXPECT_EQ(contain.image->size(), QSize(400, 200));
    EXPECT_EQ(cache.natural_size("https://i.test/a.png"),
              (std::pair<std::uint32_t, std::uint32_t>{800, 400}));
    // Only decoded pixels count: 160,000 bytes for cover and 320,000 for contain, 480,000
    // together.
    EXPECT_EQ(cache.total_bytes(), 200u * 200 * 4 + 400u * 200 * 4);

    // A new fit of fetched bytes decodes without another fetch.
    EXPECT_EQ(cache.get("https://i.test/a.png", ImageFit::square(64)).kind, Kind::Loading);
    drain();
    EXPECT_EQ(cache.get("https://i.test/a.png", ImageFit::square(64)).kind, Kind::Ready);
    EXPECT_EQ(backend.calls_of(kFetchImage).size(), 1u);
}

TEST_F(ImageCacheTest, FailuresStickPerUrlOrPerFit) {
    cache.get("https://i.test/gone.png", ImageFit::square(32));
    // A fetch without a usable format fails the URL itself, so a fit never asked for before also
    // reports failure and no second fetch is made.
    answer("", zm_core::ImageFormat::None);
    EXPECT_EQ(cache.get("https://i.test/gone.png", ImageFit::square(32)).kind, Kind::Failed);
    EXPECT_EQ(cache.get("https://i.test/gone.png", ImageFit::cover(5, 5)).kind, Kind::Failed);
    EXPECT_EQ(backend.calls_of(kFetchImage).size(), 1u);

    // Undecodable bytes fail only the fit that was decoded.
    cache.get("https://i.test/bad.png", ImageFit::square(32));
    answer("garbage");
    EXPECT_EQ(cache.get("https://i.test/bad.png", ImageFit::square(32)).kind, Kind::Failed);
    // The bytes were fetched, so another fit gets its own decode attempt and starts as loading.
    EXPECT_EQ(cache.get("https://i.test/bad.png", ImageFit::square(16)).kind, Kind::Loading);
}

TEST_F(ImageCacheTest, EvictionSparesWhatTheLatestRenderDrew) {
    // Each fitted image is 100 × 100 × 4 bytes; the budget holds two.
    cache.set_budget_bytes(2 * 40'000);
    const auto fit = ImageFit::cover(100, 100);
    cache.get("https://i.test/old.png", fit);
    answer(png);
    cache.get("https://i.test/b.png", fit);
    answer(png);
    // A render that draws only the oldest picture and a new one.
    ASSERT_EQ(cache.get("https://i.test/old.png", fit).kind, Kind::Ready);
    // The third picture brings the total to 120,000 bytes against a budget of 80,000, so one must
    // go. old.png was fetched first but has just been asked for again, which leaves b.png as the
    // one to evict.
    cache.get("https://i.test/c.png", fit);
    answer(png);
    EXPECT_TRUE(cache.holds({"https://i.test/old.png", fit}));
    EXPECT_FALSE(cache.holds({"https://i.test/b.png", fit}));
    EXPECT_TRUE(cache.holds({"https://i.test/c.png", fit}));
    EXPECT_LE(cache.total_bytes(), cache.budget_bytes());
    // An evicted picture decodes again from the kept bytes.
    EXPECT_EQ(cache.get("https://i.test/b.png", fit).kind, Kind::Loading);
    drain();
    EXPECT_EQ(cache.get("https://i.test/b.png", fit).kind, Kind::Ready);
    // One fetch for each of the three URLs; decoding b.png again added none.
    EXPECT_EQ(backend.calls_of(kFetchImage).size(), 3u);
}

}  // namespace
}  // namespace zm_ui::state::images
