
/*
 * Puts the app into named states through smoke::apply_state() and checks which stores and dialogs
 * each name sets up. A name that is not recognised changes nothing and leaves one log line, so the
 * tests count such lines as well as read the stores. Some states send backend requests, and the
 * test must answer these with complete() before the state is reached. Names that end in numbers go
 * through parse_state_number(), which has its own table at the end.
 */
#include "smoke/states.h"
#include "store_fixture.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
using state::overlay::ModalKind;
using Kinds = std::set<ModalKind>;

// The fixture adds known contacts and a known reconnect status to the base set-up, since several
// states show these values.
class SmokeTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        // These values come back in the table: the contacts in the titles of the two toast states,
        // the 12 seconds in main-v04.
        app().set_support_contacts({"@help_desk", "help.desk"});
        zm_core::ReconnectStatus reconnect;
        reconnect.seconds_left = 12;
        reconnect.interval_secs = 30;
        backend_->set_reconnect_status(reconnect);
    }
    void apply(std::string_view name) {
        smoke::apply_state(app(), name);
        settle();
    }
    const Kinds& open() { return stores().overlay->open_modals(); }
    // The unknown-state lines for `name`, once everything logged so far has
    // been written (a marker logged last has arrived).
    std::size_t unknown_logged(std::string_view name) {
        auto& log = zm_test::LogCapture::instance();
        // The counter gives each marker a new text, so wait_for() cannot be satisfied by the
        // marker of an earlier call.
        const std::string marker = "[UI] smoke test marker " + std::to_string(++markers_);
        zm_log::info("{}", marker);
        log.wait_for(marker);
        const std::string line = "[UI] smoke: unknown state " + std::string(name);
        std::size_t found = 0;
        for (const auto& logged : log.lines()) {
            // The whole name: "settings" must not count a line about "settings ".
            if (logged.ends_with(line) || logged.find(line + "\n") != std::string::npos) ++found;
        }
        return found;
    }
    // Not reset by SetUp(), which the table test calls again for each case, so the markers stay
    // distinct within a test.
    int markers_ = 0;
    // A news feed of one post with the given images.
    void load_news(std::vector<std::string> images) {
        // The load waits for the backend's answer, and the post's text then goes through the
        // markdown converter. wait_for_idle() lets the conversion finish, and the settle() after
        // it lets the store take the result.
        app().detach(stores().news->load());
        zm_core::NewsItem post;
        post.title = "t";
        post.content = "c";
        post.images = std::move(images);
        complete(kFetchNews, std::vector<zm_core::NewsItem>{post});
        app().markdown_converter().wait_for_idle();
        settle();
    }
};

// Each case names a state, the exact set of dialogs it must leave open, and a check on the stores.
// The set is compared as a whole, so an extra dialog fails as much as a missing one; states shown
// over the settings list Settings too.
TEST_F(SmokeTest, EachStateSetsUpItsStoresAndDialogs) {
    struct Case {
        const char* name;
        Kinds open;
        std::function<void(const stores::Stores&)> check;
    };
    const Case cases[] = {
        {"main-v03",
         {},
         [](const auto& s) {
             // Two characters are too few for a nickname, which brings up the rule. An empty name
             // gets a different message, as the next case shows.
             EXPECT_EQ(s.auth->nickname(), "ab");
             EXPECT_EQ(s.auth->rule_message(), texts::kNicknameRule);
         }},
        {"main-v03-empty",
         {},
         [](const auto& s) { EXPECT_EQ(s.auth->rule_message(), texts::kNicknameMissing); }},
        {"main-v04",
         {},
         [](const auto& s) {
             EXPECT_TRUE(s.offline->countdown_shown());
             EXPECT_EQ(s.offline->seconds_left(), 12u);
             EXPECT_FALSE(s.offline->tip_open());
         }},
        {"main-v04-tip", {}, [](const auto& s) { EXPECT_TRUE(s.offline->tip_open()); }},
        {"main-v13-addons",
         {},
         [](const auto& s) {
             EXPECT_EQ(s.addons->installing(),
                       (std::vector<std::pair<std::string, std::uint8_t>>{{"zoomify", 40}}));
         }},
        {"main-ms-login", {}, [](const auto& s) { EXPECT_TRUE(s.auth->signing_in()); }},
        {"settings",
         {ModalKind::Settings},
         [](const auto& s) { EXPECT_TRUE(s.settings->draft().has_value()); }},
        {"uninstall",
         {ModalKind::Settings, ModalKind::Uninstall},
         [](const auto& s) { EXPECT_FALSE(s.overlay->uninstall_running()); }},
        {"uninstall-busy",
         {ModalKind::Settings, ModalKind::Uninstall},
         [](const auto& s) { EXPECT_TRUE(s.overlay->uninstall_running()); }},
        {"confirm-change",
         {ModalKind::Settings, ModalKind::Confirm},
         [](const auto& s) {
             // A failed ASSERT leaves just this lambda, which is enough to keep the lines below
             // from reading an empty value. The table loop goes on after it.
             ASSERT_TRUE(s.overlay->pending_confirm());
             EXPECT_EQ(s.overlay->pending_confirm()->title, "Изменить папку игры?");
             EXPECT_EQ(s.overlay->pending_confirm()->confirm_label, "Изменить");
         }},
        {"confirm-reset",
         {ModalKind::Settings, ModalKind::Confirm},
         [](const auto& s) {
             EXPECT_EQ(s.overlay->pending_confirm()->title, "Сбросить папку игры?");
             EXPECT_EQ(s.overlay->pending_confirm()->cancel_label, "Отмена");
         }},
        {"addons",
         {ModalKind::Addons},
         [](const auto& s) {
             // The test does not answer the list request, so the list is still loading.
             EXPECT_EQ(s.addons->list(), state::addons::AddonListState::Loading);
         }},
        {"addons-loading",
         {ModalKind::Addons},
         [](const auto& s) {
             EXPECT_EQ(
                 s.addons->installing(),
                 (std::vector<std::pair<std::string, std::uint8_t>>{{"lambdynamiclights", 42}}));
             EXPECT_TRUE(s.addons->progressed().contains("lambdynamiclights"));
         }},
        {"support", {ModalKind::Support}, [](const auto& s) { EXPECT_FALSE(s.overlay->notice()); }},
        {"toast-telegram",
         {ModalKind::Support},
         [](const auto& s) { EXPECT_EQ(s.overlay->notice()->title, "Скопировано: @help_desk"); }},
        {"toast-discord",
         {ModalKind::Support},
         [](const auto& s) { EXPECT_EQ(s.overlay->notice()->title, "Скопировано: help.desk"); }},
        {"news-expand-3",
         {},
         [](const auto& s) {
             EXPECT_EQ(s.news->expanded(), (std::unordered_set<std::uint64_t>{3}));
         }},
        {"news-expand-+3",
         {},
         [](const auto& s) {
             // The plus sign belongs to the number and is accepted, so this name equals
             // news-expand-3.
             EXPECT_EQ(s.news->expanded(), (std::unordered_set<std::uint64_t>{3}));
         }},
        {"news-viewer-0-1",
         {},
         [](const auto& s) {
             // No news is loaded here: the post is marked as expanded, but there is no image to
             // show and the viewer stays closed.
             EXPECT_EQ(s.news->expanded(), (std::unordered_set<std::uint64_t>{0}));
         }},
        {"splash@1500", {}, [](const auto&) {}},
    };
    for (const auto& c : cases) {
        // States add to what is already there, so each case gets its own app and backend. SetUp()
        // must run again afterwards to give the new pair the contacts and the reconnect status.
        app_ = std::make_unique<AppContext>(platform_, time_);
        backend_ = std::make_shared<zm_test::FakeBackend>();
        SetUp();
        load_settings();
        // Clearing after the set-up means that the count below covers what apply() logged.
        zm_test::LogCapture::instance().clear();
        apply(c.name);
        EXPECT_EQ(open(), c.open) << c.name;
        c.check(stores());
        EXPECT_EQ(unknown_logged(c.name), 0u) << c.name;
    }
}

TEST_F(SmokeTest, TheAddonStatesAskForTheList) {
    apply("addons");
    EXPECT_EQ(backend_->calls_of(kListAddons).size(), 1u);
}

// The match is exact in case and spaces. A number must be present, unsigned or with one plus, and
// fit 64 bits; 99999999999999999999 does not. The viewer takes exactly two numbers. One app serves
// the whole loop, which works because a refused name leaves no dialog and no expanded post behind.
TEST_F(SmokeTest, NamesOutsideTheTableAreLoggedOnce) {
    for (const char* name : {"Settings", "settings ", "news-expand--3", "news-expand-",
                             "news-expand-x", "news-expand-99999999999999999999", "news-viewer-0",
                             "news-viewer-0-0-1", "news-viewer--0", "news-viewer-0-", "nothing"}) {
        zm_test::LogCapture::instance().clear();
        apply(name);
        EXPECT_EQ(unknown_logged(name), 1u) << name;
        EXPECT_TRUE(open().empty()) << name;
        EXPECT_TRUE(stores().news->expanded().empty()) << name;
    }
}

// Both numbers count from 0. With one image, index 1 is past the end: the post is expanded all the
// same, but the viewer opens for index 0 alone.
TEST_F(SmokeTest, TheImageViewerOpensOnlyForAnImageThatExists) {
    load_news({"https://img.example/a.png"});
    apply("news-viewer-0-1");
    EXPECT_FALSE(stores().overlay->is_open(ModalKind::ImageViewer));
    EXPECT_EQ(stores().news->expanded(), (std::unordered_set<std::uint64_t>{0}));
    apply("news-viewer-0-0");
    EXPECT_TRUE(stores().overlay->is_open(ModalKind::ImageViewer));
    EXPECT_EQ(stores().overlay->viewer_url(), "https://img.example/a.png");
}

TEST_F(SmokeTest, TheProgressDialogClosesAfterThreeSeconds) {
    // The state closes the dialog but does not open it, so the test does that first.
    stores().overlay->open(ModalKind::Progress);
    apply("main-hide-progress");
    advance(2999ms);
    EXPECT_TRUE(stores().overlay->is_open(ModalKind::Progress));
    advance(1ms);
    EXPECT_FALSE(stores().overlay->is_open(ModalKind::Progress));
}

TEST_F(SmokeTest, TheChangelogStateLoadsTheCurrentChangelog) {
    apply("changelog");
    // Even an answer without a changelog completes the load, and the dialog shows its general
    // title.
    complete(kCurrentChangelog, std::optional<zm_core::ChangelogResponse>());
    app().markdown_converter().wait_for_idle();
    settle();
    EXPECT_TRUE(stores().overlay->is_open(ModalKind::Changelog));
    EXPECT_EQ(stores().changelog->title(), "Что нового");
}

// With the dialog closed, the state first loads the current changelog and asks for the list of
// versions after that. Asking for both at once could let the changelog arrive last and cover the
// list.
TEST_F(SmokeTest, TheVersionsStateEndsOnTheListAfterTheCurrentChangelog) {
    apply("changelog-versions");
    EXPECT_TRUE(backend_->calls_of(kListChangelogs).empty());
    complete(kCurrentChangelog, std::optional<zm_core::ChangelogResponse>());
    app().markdown_converter().wait_for_idle();
    settle();
    EXPECT_TRUE(stores().overlay->is_open(ModalKind::Changelog));
    EXPECT_TRUE(stores().changelog->showing_versions());
    EXPECT_EQ(backend_->calls_of(kListChangelogs).size(), 1u);
}

TEST_F(SmokeTest, TheVersionsStateOverAnOpenChangelogFetchesOnlyTheList) {
    // With the dialog already open the first step is skipped, and the list is requested straight
    // away.
    stores().overlay->open(ModalKind::Changelog);
    apply("changelog-versions");
    EXPECT_TRUE(backend_->calls_of(kCurrentChangelog).empty());
    EXPECT_TRUE(stores().changelog->showing_versions());
    EXPECT_EQ(backend_->calls_of(kListChangelogs).size(), 1u);
}

// The whole text must be digits after at most one plus. 18446744073709551615 is the largest 64-bit
// value; one more gives no value instead of wrapping to 0.
TEST_F(SmokeTest, StateNumbers) {
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"+3", 3},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-3", std::nullopt},
        {"++3", std::nullopt},
        {"3x", std::nullopt},
        {" 3", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(smoke::parse_state_number(text), value) << text;
}

}  // namespace
}  // namespace zm_ui::testing
