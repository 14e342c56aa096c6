/*
 * Checks the seasonal decoration and the state that the shell's stores have right after creation.
 * The winter rule and the random generators are called directly with fixed input, while the store
 * tests go through with_stores(), which builds the whole set in the application context.
 */
#include "zm_ui/stores.h"

#include <cstdlib>

#include "shell_fixture.h"
#include "stores_season.h"

namespace zm_ui::testing {
namespace {

using stores::is_winter;

TEST(WinterTest, ForcedByExactlyOneOtherwiseByTheDate) {
    struct Case {
        std::optional<std::string_view> force;
        int month;
        int day;
        bool winter;
    };
    // Only the exact text "1" forces winter. Everything else falls back to the date, so "0" on 10
    // January is still winter. By date the season runs from 1 December to 28 February, and the
    // table expects 29 February to be outside it.
    const Case cases[] = {
        {"1", 7, 15, true},          {"0", 1, 10, true},           {"true", 7, 15, false},
        {"01", 7, 15, false},        {" 1", 7, 15, false},         {"", 7, 15, false},
        {std::nullopt, 2, 28, true}, {std::nullopt, 2, 29, false}, {std::nullopt, 3, 1, false},
        {std::nullopt, 12, 1, true}, {std::nullopt, 1, 31, true},  {std::nullopt, 11, 30, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_winter(c.force, c.month, c.day), c.winter)
            << (c.force ? std::string(*c.force) : "unset") << " " << c.month << "-" << c.day;
    }
}

TEST(WinterTest, DecorationValuesStayInTheirRanges) {
    // A fixed seed makes the sampled values the same on each run.
    std::mt19937_64 random(12345);
    const auto dots = stores::make_static_dots(random);
    ASSERT_EQ(dots.size(), 30u);
    // Ranges are half-open: the lower bound may occur and the upper one may not.
    for (const auto& dot : dots) {
        EXPECT_TRUE(dot.x >= 0 && dot.x < 1 && dot.y >= 0 && dot.y < 1);
        EXPECT_TRUE(dot.alpha >= 0.1f && dot.alpha < 0.6f);
    }
    const auto flakes = stores::make_snowflakes(random);
    ASSERT_EQ(flakes.size(), 30u);
    for (const auto& f : flakes) {
        EXPECT_TRUE(f.size >= 3 && f.size < 10 && f.x >= 0 && f.x < 1);
        EXPECT_TRUE(f.period >= 10 && f.period < 30 && f.delay >= 0 && f.delay < 30);
        EXPECT_TRUE(f.drift >= -50 && f.drift < 50 && f.opacity >= 0.5f && f.opacity < 1);
    }
}

class StoresTest : public ShellTest {};

TEST_F(StoresTest, EveryStoreStartsInItsInitialState) {
    with_stores();
    const auto& s = app().stores();
    EXPECT_EQ(s.backend, backend_);
    EXPECT_EQ(s.app_info->version_text(), "Launcher v1.0.0");
    EXPECT_EQ(s.app_info->game_version(), "Fabric 1.21.8");
    EXPECT_EQ(s.settings->saved(), zm_core::Settings{});
    EXPECT_EQ(s.settings->saved().ram, 4096u);
    EXPECT_FALSE(s.settings->draft() || s.settings->loaded());
    EXPECT_EQ(s.auth->nickname(), "");
    EXPECT_FALSE(s.auth->account() || s.auth->account_checked());
    EXPECT_FALSE(s.skin->head());
    EXPECT_EQ(s.launch->phase(), state::launch::LaunchPhase::Idle);
    EXPECT_TRUE(s.status->window_visible());
    EXPECT_EQ(s.status->state(), 0u);
    EXPECT_EQ(s.news->feed_state(), state::news::NewsFeedState::NotLoaded);
    // 134217728 bytes are 128 MiB.
    EXPECT_EQ(s.images->budget_bytes(), 134'217'728u);
    EXPECT_EQ(s.addons->list(), state::addons::AddonListState::NotLoaded);
    EXPECT_EQ(s.changelog->title(), "Что нового");
    EXPECT_EQ(s.offline->interval_secs(), 30u);
    EXPECT_FALSE(s.offline->offline());
    EXPECT_TRUE(s.overlay->open_modals().empty());
    EXPECT_EQ(s.background->dots().size(), 30u);
    // Depends on the day the test runs, so the expected count follows the store's own winter flag.
    EXPECT_EQ(s.background->snowflakes().size(), s.background->winter() ? 30u : 0u);
    EXPECT_EQ(s.splash->text(), "Загрузка...");
    EXPECT_FALSE(s.splash->progress());
    EXPECT_FALSE(s.clock->running_rate());
}

TEST_F(StoresTest, ForcedWinterBuildsSnowflakes) {
    const char* before = std::getenv("ZM_FORCE_WINTER");
    // Copied, because a later setenv may invalidate the pointer that getenv returned.
    const std::string kept = before ? before : "";
    setenv("ZM_FORCE_WINTER", "1", 1);
    with_stores();
    // Restores the variable before the checks, so a failing check cannot leak it into other tests.
    // A variable that was unset is removed and not set to an empty string.
    if (before) {
        setenv("ZM_FORCE_WINTER", kept.c_str(), 1);
    } else {
        unsetenv("ZM_FORCE_WINTER");
    }
    // The variable is already restored here, so the store must have decided on winter when it was
    // created.
    EXPECT_TRUE(app().stores().background->winter());
    EXPECT_EQ(app().stores().background->snowflakes().size(), 30u);
}

TEST_F(StoresTest, CreatingAgainReplacesAndReleasesTheOlderStores) {
    with_stores();
    // A QPointer becomes null when its object is destroyed, which shows that the old store was
    // released and not just replaced.
    QPointer<state::splash::SplashStore> old_splash = app().stores().splash;
    with_stores();
    EXPECT_TRUE(old_splash.isNull());
    EXPECT_FALSE(app().stores().splash.isNull());
}

}  // namespace
}  // namespace zm_ui::testing
