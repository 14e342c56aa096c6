/*
 * Checks that events pushed by the core reach the stores, windows and dialogs of a running shell.
 * Each test starts the shell on the fake backend and platform, pushes events, lets the main thread
 * settle, and then reads store state or the recorded calls. Tests that concern the main window
 * first complete the startup command, since the window does not exist before that.
 */
#include "event_pump.h"

#include "shell_fixture.h"
#include "zm_ui/run.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
namespace event = zm_core::event;

class EventPumpTest : public ShellTest {
  protected:
    void start_shell(RunEnvironment env = {}) {
        // The fixture's backend replaces whatever the caller put in `env`, so that pushed events
        // and recorded calls belong to the same object.
        env.backend = backend_;
        start(app(), std::move(env));
        settle();
    }
    // Completing startup with a default outcome is what lets the shell go on to the main window,
    // so the shell must have been started before.
    void open_main() {
        backend_->complete(kRunStartup, zm_core::StartupOutcome{});
        settle();
    }
    // Settles after the one event, so its effects are visible on return. A test that needs several
    // events waiting together pushes to the backend directly.
    void push(const zm_core::CoreEvent& e) {
        backend_->push_event(e);
        settle();
    }
    const state::splash::SplashStore& splash() { return *app().stores().splash; }
};

TEST_F(EventPumpTest, StartupEventsReachTheSplashStore) {
    start_shell();
    int notified = 0;
    QObject::connect(app().stores().splash, &Store::changed, [&] { ++notified; });

    // Progress is limited to 100, so 250 is stored as 100.
    push(event::StartupProgress{250, "Проверка файлов"});
    EXPECT_EQ(splash().progress(), 100);
    EXPECT_EQ(splash().text(), "Проверка файлов");
    push(event::StartupProgress{30, ""});
    EXPECT_EQ(splash().progress(), 30);
    EXPECT_EQ(splash().text(), "Проверка файлов") << "an empty text keeps the old one";
    // A status event, unlike a progress event, does replace the text with an empty one.
    push(event::StartupStatus{zm_core::StatusFlag::Normal, ""});
    EXPECT_EQ(splash().text(), "");
    EXPECT_EQ(splash().progress(), 30) << "progress stays once set";
    EXPECT_EQ(notified, 3);
}

TEST_F(EventPumpTest, EventsQueuedTogetherAreAppliedInOrderOneUpdateEach) {
    start_shell();
    std::vector<std::string> seen;
    // Records the text at the moment of each change; if the three events were merged into one
    // update, only "c" would be seen.
    QObject::connect(app().stores().splash, &Store::changed,
                     [&] { seen.push_back(splash().text()); });
    backend_->push_event(event::StartupStatus{zm_core::StatusFlag::Error, "a"});
    backend_->push_event(event::StartupStatus{zm_core::StatusFlag::Normal, "b"});
    backend_->push_event(event::StartupProgress{5, "c"});
    settle();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(EventPumpTest, WindowCommandsHideShowOrQuit) {
    struct Case {
        zm_core::WindowAction action;
        std::vector<std::string> states;
        std::vector<std::string> shutdowns;
    };
    // The last case casts a number to stand for an action the shell does not know, and expects it
    // to quit like the explicit request.
    const Case cases[] = {
        {zm_core::WindowAction::Hide, {"2"}, {}},
        {zm_core::WindowAction::Show, {"0"}, {}},
        {zm_core::WindowAction::Quit, {}, {"AppQuit"}},
        {static_cast<zm_core::WindowAction>(7), {}, {"AppQuit"}},
    };
    for (const auto& c : cases) {
        // A fresh context and backend for each case, because the recorded calls would otherwise
        // carry over and a quit would affect the cases after it.
        app_ = std::make_unique<AppContext>(platform_, time_);
        backend_ = std::make_shared<zm_test::FakeBackend>();
        start_shell();
        open_main();
        push(event::WindowCommand{c.action});
        EXPECT_EQ(window_states(), c.states) << int(c.action);
        EXPECT_EQ(shutdowns(), c.shutdowns) << int(c.action);
    }
}

TEST_F(EventPumpTest, AlertsBecomeCriticalDialogsAndAreAcknowledgedWhenClosed) {
    start_shell();
    push(event::Alert{"Ошибка", "Не удалось", std::nullopt, 11, false});
    push(event::Alert{"Ошибка", "Сбой", std::string("disk full"), 12, false});
    // Details that are present but empty still add the heading, unlike the first alert, which has
    // no details at all.
    push(event::Alert{"Ошибка", "Пусто", std::string(), 13, false});
    ASSERT_EQ(platform_.shown_boxes.size(), 3u);
    EXPECT_EQ(platform_.shown_boxes[0].text, "Не удалось");
    EXPECT_EQ(platform_.shown_boxes[1].text, "Сбой\n\nПодробности:\ndisk full");
    EXPECT_EQ(platform_.shown_boxes[2].text, "Пусто\n\nПодробности:\n");
    EXPECT_EQ(platform_.shown_boxes[0].title, "Ошибка");
    EXPECT_TRUE(platform_.shown_boxes[0].critical);
    EXPECT_TRUE(backend_->calls_of(kAcknowledgeAlert).empty()) << "not before the dialog closes";

    platform_.dismiss_box();
    platform_.dismiss_box();
    settle();
    // Boxes are dismissed oldest first, so alerts 11 and 12 are acknowledged while 13 is still
    // open and must not be.
    const auto acks = backend_->calls_of(kAcknowledgeAlert);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0].args.at(0), "11");
    EXPECT_EQ(acks[1].args.at(0), "12");
}

TEST_F(EventPumpTest, GameStartAndEndCloseTheProgressDialog) {
    start_shell();
    auto& overlay = *app().stores().overlay;
    for (const zm_core::CoreEvent& e :
         {zm_core::CoreEvent(event::GameRunning{}), zm_core::CoreEvent(event::GameExited{})}) {
        overlay.open(state::overlay::ModalKind::Progress);
        // Settings is opened as a control: the game events must close the progress dialog alone.
        overlay.open(state::overlay::ModalKind::Settings);
        push(e);
        EXPECT_FALSE(overlay.is_open(state::overlay::ModalKind::Progress));
        EXPECT_TRUE(overlay.is_open(state::overlay::ModalKind::Settings));
    }
}

TEST_F(EventPumpTest, ASecondInstancesShowRequestBringsTheMainWindowForward) {
    auto [sender, receiver] = zm_platform::make_show_request_channel();
    RunEnvironment env;
    env.show_requests = std::move(receiver);
    start_shell(std::move(env));

    // Before the main window exists a request only clears the hidden flag.
    app().windows().main_hidden = true;
    ASSERT_TRUE(sender.send());
    // The request may take real time to arrive, so a single settle could miss it. The loop polls
    // for 200 rounds of 5 ms, about one second of sleeping, and stops as soon as the flag clears.
    for (int i = 0; i < 200 && app().windows().main_hidden; ++i) {
        std::this_thread::sleep_for(5ms);
        settle();
    }
    EXPECT_FALSE(app().windows().main_hidden);
    EXPECT_TRUE(window_states().empty());

    open_main();
    windows::hide_main_window(app());
    // Forgets the calls made while opening and hiding the window, so the counts below cover only
    // what the request caused.
    platform_.calls.clear();
    ASSERT_TRUE(sender.send());
    for (int i = 0; i < 200 && platform_.count("activate_window main-window") == 0; ++i) {
        std::this_thread::sleep_for(5ms);
        settle();
    }
    EXPECT_EQ(platform_.count("activate_app"), 1);
    EXPECT_EQ(platform_.count("activate_window main-window"), 1);
    // Hiding has already reported a state, so only the latest one is compared.
    EXPECT_EQ(window_states().back(), "0");
}

}  // namespace
}  // namespace zm_ui::testing
