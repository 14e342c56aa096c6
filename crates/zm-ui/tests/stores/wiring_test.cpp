/*
 * Runs the interface's real start-up against a fake backend and checks how the stores are wired
 * together. Each test starts the shell, then answers backend slots one at a time, so the order in
 * which later calls appear shows what waits for what. The chain is news, server status, crash
 * report, changelog, and after it status polling or a smoke state. Account and settings load
 * beside it and together decide the nickname.
 */
#include "wiring.h"

#include <algorithm>

#include "store_fixture.h"
#include "zm_ui/run.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
using Account = std::optional<zm_core::CurrentAccount>;

// The shell started for real, its start-up check finished online.
class WiringTest : public ShellTest {
  protected:
    // The reconnect status is set before start() because the start-up sequence reads it.
    // Completing kRunStartup with a default outcome lets the loaders begin; on return their first
    // calls are pending and unanswered.
    void start_ready(zm_core::ReconnectStatus reconnect = {}) {
        backend_->set_reconnect_status(reconnect);
        RunEnvironment env;
        env.backend = backend_;
        start(app(), std::move(env));
        settle();
        backend_->complete(kRunStartup, zm_core::StartupOutcome{});
        settle();
    }
    const stores::Stores& stores() { return app().stores(); }
    template <class T>
    void complete(int slot, T value) {
        // The settle afterwards lets the stores react to the answer, including making the next
        // backend call, before a test looks.
        backend_->complete(slot, std::move(value));
        settle();
    }
    // The backend slots called so far, in order.
    std::vector<int> slots_called() {
        std::vector<int> called;
        for (const auto& call : backend_->calls()) called.push_back(call.slot);
        return called;
    }
    // Settings and system memory are two separate calls, and both answers are given here as one
    // load.
    void load(zm_core::Settings read) {
        complete(kGetSettings, std::move(read));
        complete(kSystemMemory, std::uint64_t{16384});
    }
    // The news feed arrives and its conversion is applied.
    void deliver_news(std::vector<zm_core::NewsItem> items = {}) {
        complete(kFetchNews, std::move(items));
        // Markdown is converted outside the settle, so the converter has to finish first; the
        // second settle then applies the result and lets the chain move on.
        app().markdown_converter().wait_for_idle();
        settle();
    }
    std::size_t calls(int slot) { return backend_->calls_of(slot).size(); }
};

TEST_F(WiringTest, AfterStartUpTheLoadersRunInTheirOrder) {
    start_ready();
    // Versions, reconnect state, the account check beside the settings load, then
    // the news; the server status waits for them, the crash report for the status.
    EXPECT_EQ(slots_called(), (std::vector<int>{1, 0, 18, kInstalledGameVersion, kReconnectStatus,
                                                kCurrentAccount, kGetSettings, kFetchNews}));
    deliver_news();
    // The status query is made once the posts are applied, not when the settings or the account
    // arrive: both are still unanswered here.
    EXPECT_EQ(slots_called().back(), kServerStatus);
    EXPECT_EQ(stores().app_info->version_text(), "Launcher v2.0.0");
    EXPECT_EQ(stores().app_info->game_version(), "Fabric 1.21.8") << "the placeholder until read";
    // A model that start() never touched still has the default version, so the 2.0.0 above came
    // from the wiring.
    const state::info::AppInfo before(app());
    EXPECT_EQ(before.version_text(), "Launcher v1.0.0");

    complete(kServerStatus, zm_core::ServerStatus{true, 4, 20, {}, {}});
    EXPECT_EQ(stores().status->state(), 1u);
    // Pending means asked but not answered: the crash check has begun, and the changelog check
    // waits for its result.
    EXPECT_EQ(backend_->pending(kTakeLastCrash), 1u);
    EXPECT_FALSE(stores().status->polling());
    complete(kTakeLastCrash, std::optional<std::string>("crash report"));
    EXPECT_EQ(stores().overlay->crash_text(), "crash report");
    EXPECT_EQ(backend_->pending(kChangelogToShow), 1u);
    EXPECT_FALSE(stores().status->polling());
    complete(kChangelogToShow, std::optional<zm_core::ChangelogResponse>());
    EXPECT_TRUE(stores().status->polling());
    // The first status call belongs to the start-up chain; the second is the poll's, 15 s after
    // polling began.
    advance(15s);
    EXPECT_EQ(backend_->calls_of(kServerStatus).size(), 2u);
}

TEST_F(WiringTest, TheGameLineFollowsTheInstalledVersion) {
    // An absent version and an empty one both clear the line, replacing the placeholder that stood
    // there until the read finished.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"1.21.9", "Fabric 1.21.9"},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [installed, line] : cases) {
        // Each case needs a shell that has not been started. The context is replaced first, so the
        // old one is gone before the fixture lets go of its backend.
        app_ = std::make_unique<AppContext>(platform_, time_);
        backend_ = std::make_shared<zm_test::FakeBackend>();
        start_ready();
        complete(kInstalledGameVersion, installed);
        EXPECT_EQ(stores().app_info->game_version(), line) << installed.value_or("none");
        EXPECT_EQ(stores().app_info->version_text(), "Launcher v2.0.0");
    }
}

TEST_F(WiringTest, AnActiveReconnectPollShowsTheOfflineBanner) {
    // The poll is already under way when the shell starts: 25 of its 30 s are left, so one second
    // later the banner counts 24.
    zm_core::ReconnectStatus polling;
    polling.active = true;
    polling.seconds_left = 25;
    polling.interval_secs = 30;
    start_ready(polling);
    EXPECT_TRUE(stores().offline->offline());
    EXPECT_EQ(stores().offline->seconds_left(), 25u);
    advance(1s);
    EXPECT_EQ(stores().offline->seconds_left(), 24u);
}

TEST_F(WiringTest, TheSavedNameBecomesTheNicknameAfterAccountAndSettings) {
    start_ready();
    zm_core::Settings read;
    read.username = "Steve";
    // The settings arrive first; nothing happens before the account check is done.
    load(read);
    EXPECT_EQ(stores().auth->nickname(), "");
    // The account check ends with nobody signed in, which releases the saved name that was held
    // back.
    complete(kCurrentAccount, Account{});
    EXPECT_EQ(stores().auth->nickname(), "Steve");
    // One revision means the name was set once, without a passing empty or temporary value.
    EXPECT_EQ(stores().auth->nickname_rev(), 1u);
    // The skin key uses the name in lower case, so Steve gives name:steve.
    EXPECT_EQ(stores().skin->key(), "name:steve");
    EXPECT_EQ(backend_->calls_of(kFetchSkin).size(), 1u);
    // Taking over a name that came from the settings must not write it back to them.
    EXPECT_TRUE(backend_->calls_of(kSaveSettings).empty());
}

TEST_F(WiringTest, ASignedInAccountWinsOverTheSavedName) {
    start_ready();
    zm_core::MinecraftProfile notch;
    notch.name = "Notch";
    // The answers come in the opposite order to the previous test: the account first, the settings
    // after it. The later saved name must not replace the account's.
    complete(kCurrentAccount, Account({"Notch", notch}));
    zm_core::Settings read;
    read.username = "Steve";
    load(read);
    EXPECT_EQ(stores().auth->nickname(), "Notch");
    EXPECT_EQ(stores().skin->key(), "name:notch");
}

TEST_F(WiringTest, TheAccountCheckGivesUpAfterThirtySeconds) {
    start_ready();
    zm_core::Settings read;
    read.username = "Steve";
    load(read);
    // The account call is left unanswered throughout. At 29 s the check is still open; at 30 s it
    // counts as done with no account, and the saved name is used.
    advance(29s);
    EXPECT_FALSE(stores().auth->account_checked());
    advance(1s);
    EXPECT_TRUE(stores().auth->account_checked());
    EXPECT_FALSE(stores().auth->account());
    EXPECT_EQ(stores().auth->nickname(), "Steve");
}

TEST_F(WiringTest, ANicknameTypedDuringTheLoadIsKeptAndSavedOnce) {
    start_ready();
    stores().auth->on_nickname_changed("Alex");
    settle();
    // Saving now would write settings that have not been read yet, so the typed name waits for the
    // load.
    EXPECT_TRUE(backend_->calls_of(kSaveSettings).empty());
    complete(kCurrentAccount, Account{});
    zm_core::Settings read;
    read.username = "Steve";
    read.ram = 6144;
    load(read);
    // The result is a merge: the name typed by the player wins over Steve, while the memory size
    // of 6144 comes from the file.
    EXPECT_EQ(stores().settings->saved().username, "Alex");
    EXPECT_EQ(stores().settings->saved().ram, 6144u);
    EXPECT_EQ(stores().auth->nickname(), "Alex");
    const auto saves = backend_->calls_of(kSaveSettings);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].args.at(0), "Alex");
}

TEST_F(WiringTest, WithTheNewsHeldNoStatusQueryStarts) {
    start_ready();
    // A minute is longer than the 15 s poll interval and the 30 s account limit, so neither timer
    // can start the status query in place of the news.
    advance(60s);
    EXPECT_EQ(calls(kServerStatus), 0u);
    EXPECT_EQ(calls(kTakeLastCrash), 0u);
    EXPECT_EQ(calls(kChangelogToShow), 0u);
    deliver_news();
    EXPECT_EQ(calls(kServerStatus), 1u);
}

TEST_F(WiringTest, WhatsNewOpensOnlyAfterNewsStatusAndCrashCheck) {
    start_ready();
    deliver_news();
    complete(kServerStatus, zm_core::ServerStatus{});
    EXPECT_EQ(calls(kChangelogToShow), 0u) << "the crash check is still running";
    complete(kTakeLastCrash, std::optional<std::string>());
    ASSERT_EQ(calls(kChangelogToShow), 1u);
    zm_core::ChangelogResponse due;
    due.version = "2.0.0";
    due.content = "Новое";
    complete(kChangelogToShow, std::optional(due));
    app().markdown_converter().wait_for_idle();
    settle();
    EXPECT_TRUE(stores().overlay->is_open(state::overlay::ModalKind::Changelog));
    const auto order = slots_called();
    // Gives the position of a slot's first call; a slot that was not called would give the size of
    // the list.
    const auto at = [&](int slot) { return std::ranges::find(order, slot) - order.begin(); };
    EXPECT_LT(at(kFetchNews), at(kServerStatus));
    EXPECT_LT(at(kServerStatus), at(kTakeLastCrash));
    EXPECT_LT(at(kTakeLastCrash), at(kChangelogToShow));
}

TEST_F(WiringTest, FailedLoadsLetTheNextStepRun) {
    start_ready();
    // A feed that could not be read arrives empty, an unreachable server as
    // offline; the wiring goes on each time.
    deliver_news({});
    EXPECT_EQ(stores().news->feed_state(), state::news::NewsFeedState::Empty);
    complete(kServerStatus, zm_core::ServerStatus{});
    EXPECT_EQ(stores().status->state(), 2u);
    complete(kTakeLastCrash, std::optional<std::string>());
    complete(kChangelogToShow, std::optional<zm_core::ChangelogResponse>());
    // Polling starts at the end of the chain even though no step brought anything useful.
    EXPECT_TRUE(stores().status->polling());
}

TEST_F(WiringTest, TheSmokeStateComesLast) {
    // The start is written out because start_ready() has no way to pass a smoke state.
    backend_->set_reconnect_status({});
    RunEnvironment env;
    env.backend = backend_;
    env.smoke_state = "support";
    start(app(), std::move(env));
    settle();
    complete(kRunStartup, zm_core::StartupOutcome{});
    deliver_news();
    complete(kServerStatus, zm_core::ServerStatus{});
    complete(kTakeLastCrash, std::optional<std::string>());
    // One answer is still outstanding, so the requested dialog must not be open yet.
    EXPECT_FALSE(stores().overlay->is_open(state::overlay::ModalKind::Support));
    complete(kChangelogToShow, std::optional<zm_core::ChangelogResponse>());
    EXPECT_TRUE(stores().overlay->is_open(state::overlay::ModalKind::Support));
}

TEST_F(WiringTest, TheReopenStateHidesAndShowsTheMainWindow) {
    RunEnvironment env;
    env.backend = backend_;
    env.smoke_state = "reopen";
    start(app(), std::move(env));
    settle();
    complete(kRunStartup, zm_core::StartupOutcome{});
    deliver_news();
    complete(kServerStatus, zm_core::ServerStatus{});
    complete(kTakeLastCrash, std::optional<std::string>());
    complete(kChangelogToShow, std::optional<zm_core::ChangelogResponse>());
    ASSERT_NE(app().windows().main, nullptr);
    // The state acts in two steps of a second each: the main window is closed, then opened again.
    advance(1s);
    EXPECT_EQ(app().windows().main, nullptr) << "hiding closes the window in this state";
    advance(1s);
    EXPECT_NE(app().windows().main, nullptr);
}

}  // namespace
}  // namespace zm_ui::testing
