/*
 * These tests follow a launch from the click on play to the end of the game. play() refuses a bad
 * name, a running add-on installation or a second click; otherwise it marks the launch busy, waits
 * for the settings and sends the launch command. From then on core events drive the phase and the
 * view, while the command's own answer ends the launch only when it is an error. The launch store
 * reads the name from the auth store, opens its dialog through the overlay store, and a running
 * game is reflected in the background store, so the tests check those too.
 */
#include "store_fixture.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
namespace event = zm_core::event;
using state::launch::LaunchPhase;
using state::overlay::ModalKind;

// One percentage fills both percent fields. The defaults describe an ordinary download step;
// launching = true is the report that moves the phase on to Launching.
event::LaunchProgress report(std::string title, double percent, bool transfer = true,
                             bool launching = false) {
    event::LaunchProgress p;
    p.title = std::move(title);
    p.percent = p.percent_again = percent;
    p.transfer = transfer;
    p.launching = launching;
    return p;
}

class LaunchStoreTest : public StoreTest {
  protected:
    state::launch::LaunchStore& launch() { return *stores().launch; }
    bool progress_open() { return stores().overlay->is_open(ModalKind::Progress); }

    // A launch that the core has been asked for.
    void start_launch(const std::string& nickname = "Steve") {
        // The settings must be loaded before play(), because a launch waits for them and the
        // pending count below would otherwise be zero.
        load_settings();
        stores().auth->on_nickname_changed(nickname);
        launch().play();
        settle();
        ASSERT_EQ(backend_->pending(kLaunchGame), 1u);
    }
};

TEST_F(LaunchStoreTest, PlayChecksThePlayerName) {
    // An absent account means that the typed nickname counts. An account with an empty name is a
    // different case: it is present, but gives no name to play with.
    struct Case {
        std::string nickname;
        std::optional<std::string> account;
        std::optional<std::string> sent;  // none: refused
        std::string refusal;
    };
    const std::string rule = "Никнейм должен быть 3-16 символов (A-Z, a-z, 0-9, _)";
    const std::string missing = "Введите никнейм или войдите через Microsoft";
    // The length limits are tested from both sides: 2 characters fail and 3 pass, 16 pass and 17
    // fail. Surrounding white space is cut before the check, including the wide space U+3000, so a
    // field of blanks gets the message for a missing name and not the one for a wrong form. In the
    // last row the typed "Steve" does not stand in for the account's empty name.
    const Case cases[] = {
        {"abc", {}, "abc", ""},
        {"A_234567890123456", {}, std::nullopt, rule},  // 17
        {"A_23456789012345", {}, "A_23456789012345", ""},
        {"  Steve\t", {}, "Steve", ""},
        {"ab", {}, std::nullopt, rule},
        {"a-b-c", {}, std::nullopt, rule},
        {"Игрок", {}, std::nullopt, rule},
        {"", {}, std::nullopt, missing},
        {" \u3000 ", {}, std::nullopt, missing},
        // An account's name is sent as it is, unchecked.
        {"ab", "Twenty_Characters_xx", "Twenty_Characters_xx", ""},
        {"Steve", "", std::nullopt, missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nickname + " / " + c.account.value_or("-"));
        // Every case gets a new app and backend, so that busy state, rule messages and recorded
        // calls from the case before cannot affect it.
        app_ = std::make_unique<AppContext>(platform_, time_);
        backend_ = std::make_shared<zm_test::FakeBackend>();
        with_stores();
        load_settings();
        auto& auth = *stores().auth;
        auth.on_nickname_changed(c.nickname);
        if (c.account) auth.apply_account_check(state::auth::AuthAccount{*c.account, {}});
        // Read after the nickname and the account are set, so the difference checked below comes
        // from play() alone.
        const auto rule_rev = auth.rule_rev();
        launch().play();
        settle();
        if (c.sent) {
            EXPECT_EQ(first_args(kLaunchGame), std::vector<std::string>{*c.sent});
            EXPECT_FALSE(auth.rule_message());
            EXPECT_TRUE(launch().busy());
            EXPECT_EQ(launch().phase(), LaunchPhase::Preparing);
            EXPECT_EQ(launch().view().button_label, "Загрузка...");
            EXPECT_TRUE(launch().view().button_busy && launch().view().progress_open);
            EXPECT_TRUE(progress_open());
        } else {
            EXPECT_TRUE(backend_->calls_of(kLaunchGame).empty());
            EXPECT_EQ(auth.rule_message(), c.refusal);
            EXPECT_EQ(auth.rule_rev(), rule_rev + 1) << "the field takes the focus";
            EXPECT_FALSE(launch().busy());
            EXPECT_EQ(launch().phase(), LaunchPhase::Idle);
            // A refusal leaves the whole view at its default, not just the phase.
            EXPECT_EQ(launch().view(), zm_logic::launch::default_launch_status());
            EXPECT_FALSE(progress_open());
        }
    }
}

TEST_F(LaunchStoreTest, PlayIsRefusedWhileBusyOrWhileAddOnsInstall) {
    load_settings();
    stores().auth->on_nickname_changed("Steve");
    stores().addons->put_installing("zoomify", 40);
    launch().play();
    settle();
    ASSERT_TRUE(stores().overlay->notice());
    EXPECT_EQ(stores().overlay->notice()->title, "Идёт загрузка дополнений");
    EXPECT_EQ(stores().overlay->notice()->text,
              "Дождитесь завершения установки дополнений перед запуском игры");
    EXPECT_FALSE(launch().busy());
    EXPECT_TRUE(backend_->calls_of(kLaunchGame).empty());
    // This refusal is shown as a notice and leaves the nickname field alone, since the name itself
    // is fine.
    EXPECT_FALSE(stores().auth->rule_message());
    // The time is virtual, so nothing really waits. The notice object stays afterwards and only
    // its visible flag is cleared.
    advance(3500ms);
    EXPECT_FALSE(stores().overlay->notice()->visible) << "shown for 3.5 s";

    // A busy launch: a second click sends nothing and shows nothing.
    app_ = std::make_unique<AppContext>(platform_, time_);
    backend_ = std::make_shared<zm_test::FakeBackend>();
    with_stores();
    start_launch();
    // The generation is compared instead of the text, so that showing the same notice again would
    // also be caught.
    const auto notices = stores().overlay->notice_generation();
    launch().play();
    settle();
    EXPECT_EQ(backend_->calls_of(kLaunchGame).size(), 1u);
    EXPECT_EQ(stores().overlay->notice_generation(), notices);
}

TEST_F(LaunchStoreTest, TheLaunchWaitsForTheLoadedSettings) {
    stores().auth->on_nickname_changed("Steve");
    launch().play();
    settle();
    // The launch is busy from the click, before any request is sent, which keeps the button locked
    // while the settings are still being read.
    EXPECT_TRUE(launch().busy());
    EXPECT_TRUE(backend_->calls_of(kLaunchGame).empty()) << "defaults are never launched with";
    zm_core::Settings read;
    read.ram = 6144;
    load_settings(read, 16384);
    const auto calls = backend_->calls_of(kLaunchGame);
    ASSERT_EQ(calls.size(), 1u);
    // The launch sends the name and the memory size as text. 6144 is the value just loaded, which
    // proves that the waiting launch read the settings after they arrived.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"Steve", "6144"}));
}

TEST_F(LaunchStoreTest, ProgressRunningGameAndExit) {
    start_launch();
    // Counting starts after start_launch(), so the notifications from the click itself are left
    // out.
    auto changes = count_changes(&launch());

    event(report("Загрузка клиента", 30));
    EXPECT_EQ(launch().phase(), LaunchPhase::Preparing);
    EXPECT_TRUE(launch().downloading());
    EXPECT_EQ(launch().view().percent_text, "30%");
    // One report changes several parts of the view but notifies once.
    EXPECT_EQ(*changes, 1);

    // The player closes the dialog; the next report opens it again.
    launch().dismiss_progress();
    settle();
    EXPECT_FALSE(progress_open());
    event(report("Загрузка клиента", 31));
    EXPECT_TRUE(progress_open());

    // This report has transfer off and launching on, which ends the downloading state and moves
    // the phase in one step.
    event(report("Запуск игры", 100, false, true));
    EXPECT_EQ(launch().phase(), LaunchPhase::Launching);
    EXPECT_FALSE(launch().downloading());

    // A default result is a success. It ends neither the busy state nor the dialog, because the
    // launch is over only when the game has exited.
    complete(kLaunchGame, zm_core::CommandResult{});
    EXPECT_TRUE(launch().busy()) << "busy until the game has run";
    EXPECT_TRUE(progress_open());

    event(
        event::GameOutput{zm_core::OutputStream::Stderr, "[12:00:01] [2024-05-01 12:00:01] Ready"});
    // Both leading time stamps in brackets are cut, so only "Ready" remains of the line. Stream 1
    // marks it as stderr.
    EXPECT_EQ(launch().view().output_line, "Ready");
    EXPECT_EQ(launch().view().output_stream, 1);

    event(event::GameRunning{});
    EXPECT_EQ(launch().phase(), LaunchPhase::GameRunning);
    EXPECT_FALSE(progress_open());
    // The dialog closes but the button stays busy, which prevents a second launch while the game
    // runs.
    EXPECT_TRUE(launch().view().button_busy);
    EXPECT_FALSE(launch().view().progress_open || launch().view().button_progress_visible);
    EXPECT_EQ(launch().view().button_progress, 0);
    EXPECT_TRUE(stores().background->game_running());

    // Output with the dialog closed is dropped without a notification.
    const int before = *changes;
    event(event::GameOutput{zm_core::OutputStream::Stdout, "late"});
    EXPECT_EQ(*changes, before);
    EXPECT_EQ(launch().view().output_line, "Ready");

    event(event::GameExited{});
    EXPECT_EQ(launch().phase(), LaunchPhase::Idle);
    EXPECT_FALSE(launch().busy() || launch().downloading());
    // Comparing the whole view also shows that the kept output line "Ready" is gone after the
    // exit.
    EXPECT_EQ(launch().view(), zm_logic::launch::default_launch_status());
    EXPECT_FALSE(stores().background->game_running());
}

TEST_F(LaunchStoreTest, TheGameRunningPhaseEndsOnlyWithTheExit) {
    start_launch();
    event(event::GameRunning{});
    // Both a late progress report and a late error are ignored once the game runs. Otherwise the
    // button would be freed, or an error shown, with the game still open.
    event(report("Загрузка клиента", 50));
    EXPECT_EQ(launch().phase(), LaunchPhase::GameRunning);
    complete(kLaunchGame, zm_core::CommandResult(std::unexpected(zm_core::CommandError::make(
                              zm_core::CommandErrorCode::Network, "x"))));
    EXPECT_EQ(launch().phase(), LaunchPhase::GameRunning);
}

TEST_F(LaunchStoreTest, FailedAndCancelledLaunches) {
    struct Case {
        zm_core::CommandError error;
        std::string detail;
    };
    // An error without a message gets a fixed text; one with a message shows it unchanged.
    const Case cases[] = {
        {zm_core::CommandError::make(zm_core::CommandErrorCode::Internal, ""),
         "Неизвестная ошибка запуска"},
        {zm_core::CommandError::make(zm_core::CommandErrorCode::GameAlreadyRunning,
                                     "Игра уже запущена"),
         "Игра уже запущена"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        app_ = std::make_unique<AppContext>(platform_, time_);
        backend_ = std::make_shared<zm_test::FakeBackend>();
        with_stores();
        start_launch();
        // The report puts the launch into the downloading state at 40%, so the checks below show
        // that the failure resets that state and sets the bar to 100.
        event(report("Загрузка клиента", 40));
        complete(kLaunchGame, zm_core::CommandResult(std::unexpected(c.error)));
        const auto& view = launch().view();
        EXPECT_EQ(view.title, "Ошибка загрузки");
        EXPECT_EQ(view.subtitle, "Загрузка отменена");
        EXPECT_EQ(view.detail, c.detail);
        EXPECT_EQ(view.button_label, "Играть");
        EXPECT_TRUE(view.failed && view.progress_open);
        EXPECT_EQ(view.progress, 100);
        EXPECT_FALSE(launch().busy() || launch().downloading());
        EXPECT_EQ(launch().phase(), LaunchPhase::Idle);
        EXPECT_TRUE(progress_open());
        // The log gets the error's own message, not the replacement text shown in the dialog.
        EXPECT_TRUE(log_has("[UI] Launch failed: " + c.error.message));
        // The play button works again.
        launch().play();
        settle();
        EXPECT_EQ(backend_->calls_of(kLaunchGame).size(), 2u);
    }

    app_ = std::make_unique<AppContext>(platform_, time_);
    backend_ = std::make_shared<zm_test::FakeBackend>();
    with_stores();
    start_launch();
    event(report("Загрузка клиента", 40));
    // Cancelling is an error result too, but it is not treated as a failure: the dialog closes and
    // the view returns to its default, with no error text.
    complete(kLaunchGame,
             zm_core::CommandResult(std::unexpected(zm_core::CommandError::cancelled())));
    EXPECT_EQ(launch().view(), zm_logic::launch::default_launch_status());
    EXPECT_FALSE(progress_open());
    EXPECT_FALSE(launch().busy());
    EXPECT_EQ(launch().phase(), LaunchPhase::Idle);
}

TEST_F(LaunchStoreTest, ACancelledReportFreesTheButton) {
    start_launch();
    // The report's title is what ends the launch here; its flags are those of an ordinary
    // download. The button is free although the launch command has not been answered yet, and it
    // keeps the report's title as its label.
    event(report("Отменено", 0));
    EXPECT_FALSE(launch().busy());
    EXPECT_FALSE(launch().downloading());
    EXPECT_EQ(launch().view().button_label, "Отменено");
}

TEST_F(LaunchStoreTest, TheGlowFollowsTheGameOnce) {
    // The glow runs once its view is there.
    stores().background->set_view_attached(true);
    stores().background->update_glow();
    settle();
    // Counting starts once the glow is running, so the changes caused by attaching the view are
    // not included.
    auto glow = count_changes(stores().background);
    event(event::GameExited{});
    EXPECT_EQ(*glow, 0) << "no game ran";
    event(event::GameRunning{});
    // A repeated event changes nothing: the two GameRunning events together add one change, and
    // the exit adds the second.
    event(event::GameRunning{});
    EXPECT_EQ(*glow, 1);
    EXPECT_TRUE(stores().background->glow_paused());
    event(event::GameExited{});
    EXPECT_EQ(*glow, 2);
    EXPECT_FALSE(stores().background->glow_paused());
}

}  // namespace
}  // namespace zm_ui::testing
