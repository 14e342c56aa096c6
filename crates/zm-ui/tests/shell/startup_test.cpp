/*
 * Drives the shell through its start-up check with a fake backend, a recording platform and a
 * virtual clock, and checks what the splash and main window do for the different outcomes. A test
 * starts the shell, which leaves a kRunStartup call pending, then completes that call with a
 * StartupOutcome and lets queued work run. Nothing moves on until that work is run: settle() also
 * lets the windows paint, while run_continuations() delivers the outcome without a frame. Tests
 * that loop over cases build a new AppContext for each one, because a shell starts once per
 * context.
 */
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <atomic>
#include <future>
#include <thread>

#include "../recording_audio_output.h"
#include "actions.h"
#include "shell_fixture.h"
#include "zm_test/log_capture.h"
#include "zm_ui/main_window.h"
#include "zm_ui/run.h"
#include "zm_ui/splash_window.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
using zm_core::StartupOutcome;
using Kind = StartupOutcome::Kind;

void save_screenshot(QWidget& window, const char* name) {
    // QPixmap::save does not create missing directories, so the folder has to exist before the
    // grab is written.
    QDir().mkpath(QStringLiteral(ZM_UI_ARTIFACTS_DIR));
    window.grab().save(QStringLiteral(ZM_UI_ARTIFACTS_DIR "/%1.png").arg(QLatin1String(name)));
}

class StartupTest : public ShellTest {
  protected:
    // Puts the fixture's backend into the environment last, so a backend set by the caller is
    // replaced. The other fields of env reach the shell as given.
    void start_shell(RunEnvironment env = {}) {
        env.backend = backend_;
        start(app(), std::move(env));
    }

    // Answers the pending start-up call. The shell reacts once its continuations run, so callers
    // follow this with settle() or run_continuations().
    void finish_startup(StartupOutcome outcome) {
        backend_->complete(kRunStartup, std::move(outcome));
    }

    // Gives null once the splash is gone, which the tests use as the sign that it has closed.
    // Fetch it again after settling instead of keeping the pointer.
    SplashWindow* splash() { return static_cast<SplashWindow*>(app().windows().splash.data()); }
    QWidget* main_window() { return app().windows().main; }
};

TEST_F(StartupTest, StartOpensTheSplashAndAwaitsTheCheck) {
    start_shell();
    settle();
    ASSERT_NE(splash(), nullptr);
    EXPECT_EQ(splash()->status_text(), "Загрузка...");
    // -1 means that no progress has been reported yet; the event below turns it into 42.
    EXPECT_EQ(splash()->progress_value(), -1);
    EXPECT_EQ(backend_->calls_of(1).size(), 1u) << "subscribed to core events";
    EXPECT_EQ(backend_->pending(kRunStartup), 1u);
    EXPECT_EQ(main_window(), nullptr);
    EXPECT_FALSE(app().has_show_listener()) << "no receiver, no listener";
    EXPECT_EQ(platform_.count("activate_app"), 1);

    backend_->push_event(zm_core::event::StartupProgress{42, "Проверка обновлений..."});
    settle();
    EXPECT_EQ(splash()->status_text(), "Проверка обновлений...");
    EXPECT_EQ(splash()->progress_value(), 42);
    save_screenshot(*splash(), "splash-progress");
}

TEST_F(StartupTest, TheSplashDoesNotWaitForTheAudioDeviceAndEarlySoundsAreDropped) {
    // An audio device whose open blocks until the test lets it finish.
    std::promise<void> release;
    // Shared, because the opener lambda is copied into the shell and a plain future could not be
    // copied with it.
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> opened_on_interface_thread{false};
    const auto played = std::make_shared<std::vector<zm_test::PlayedSound>>();
    // The thread id is captured here, on the interface thread, and compared inside the opener,
    // which is expected to run on another thread. The flag is atomic because the two threads both
    // touch it.
    app().set_audio_opener(
        [released, played, &opened_on_interface_thread, ui = std::this_thread::get_id()]()
            -> std::expected<std::unique_ptr<platform::AudioOutput>, platform::AudioError> {
            opened_on_interface_thread = std::this_thread::get_id() == ui;
            // Bounded, so an interface that waits for the device fails instead of hanging.
            (void)released.wait_for(10s);
            return std::make_unique<zm_test::RecordingAudioOutput>(played);
        });

    start_shell();
    ASSERT_NE(splash(), nullptr);
    // The device is still blocked at this point, so an exposed splash proves that the start did
    // not wait for it.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(splash()));
    EXPECT_FALSE(opened_on_interface_thread);
    ASSERT_NE(app().sounds(), nullptr);
    sound::play(app().sounds(), sound::SoundKind::Click);  // dropped, without waiting
    // Set while output is still null; the value has to survive the moment the opened device is
    // taken up.
    app().sounds()->enabled = false;                       // the settings arrive meanwhile

    release.set_value();
    // Waits in real time, up to 500 rounds of 10 ms or about 5 s, since the opener runs on a real
    // thread. settle() is needed in each round so the interface thread can take up the finished
    // device.
    for (int i = 0; i < 500 && app().sounds()->output == nullptr; ++i) {
        settle();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(app().sounds()->output, nullptr) << "the open finished and was taken up";
    EXPECT_TRUE(app().sounds()->click && app().sounds()->start);
    sound::play(app().sounds(), sound::SoundKind::Start);
    EXPECT_TRUE(played->empty()) << "switched off while the device opened";
    app().sounds()->enabled = true;
    sound::play(app().sounds(), sound::SoundKind::Start);
    // Exactly one sound: the early click was dropped and not queued, and the start sound played
    // while disabled left nothing behind.
    ASSERT_EQ(played->size(), 1u);
    EXPECT_EQ(played->front().sound, app().sounds()->start);
}

TEST_F(StartupTest, AFinishedCheckOpensTheMainWindowAndTheSplashGoesAtItsFirstFrame) {
    // Online and offline outcomes lead to the same window; being offline does not stop the
    // launcher from opening.
    for (const Kind kind : {Kind::Online, Kind::Offline}) {
        app_ = std::make_unique<AppContext>(platform_, time_);
        start_shell();
        finish_startup(StartupOutcome{kind, false, {}, {}});
        settle();
        ASSERT_NE(main_window(), nullptr) << static_cast<int>(kind);
        EXPECT_TRUE(app().windows().main_opened);
        EXPECT_TRUE(main_window()->isVisible());
        EXPECT_EQ(main_window()->windowTitle(), "Zelmora");
        EXPECT_EQ(main_window()->size(), QSize(1000, 700));
        EXPECT_EQ(splash(), nullptr) << "closed by the main window's first frame";
        EXPECT_TRUE(shutdowns().empty());
    }
    save_screenshot(*main_window(), "main-window");
}

TEST_F(StartupTest, WithoutAFrameTheSplashClosesHalfASecondAfterTheMainWindowOpened) {
    start_shell();
    settle();
    finish_startup(StartupOutcome{Kind::Online, false, {}, {}});
    // Using settle() here would let the main window paint, and that first frame would close the
    // splash before the timer could be tested.
    run_continuations();  // the outcome arrives; no paint has run yet
    ASSERT_NE(main_window(), nullptr);
    ASSERT_NE(splash(), nullptr);
    // 499 ms keeps the splash and one more reaches the 500 ms limit, which pins the boundary to
    // the millisecond.
    time_.advance(499ms);
    EXPECT_NE(splash(), nullptr);
    time_.advance(1ms);
    EXPECT_EQ(splash(), nullptr);
    settle();  // the first frame comes later and finds no splash
    EXPECT_EQ(splash(), nullptr);
}

TEST_F(StartupTest, UpdateStartedQuitsAfterTheCoresDelay) {
    start_shell();
    // The third field is the delay before quitting: with 2500 ms nothing is shut down at 2499 ms,
    // and the shutdown is requested one millisecond later.
    finish_startup(StartupOutcome{Kind::UpdateStarted, false, 2500ms, {}});
    settle();
    EXPECT_EQ(main_window(), nullptr);
    advance(2499ms);
    EXPECT_TRUE(shutdowns().empty());
    advance(1ms);
    EXPECT_EQ(shutdowns(), (std::vector<std::string>{"UpdateStarted"}));
    // The application ends only after the core answers the shutdown request, or when the wait for
    // it runs out.
    backend_->complete(kShutdown, zm_core::Unit{});
    settle();
    EXPECT_EQ(platform_.count("terminate_app"), 1);
    EXPECT_NE(splash(), nullptr) << "the splash stays until the end";
}

TEST_F(StartupTest, FailureLeavesTheErrorOnTheSplashUntilTheUserQuits) {
    // The log capture is shared by the whole process, so older lines are cleared before one
    // matching line is counted.
    zm_test::LogCapture::instance().clear();
    start_shell();
    settle();
    splash()->close();  // refused, and no quit before a fatal error
    finish_startup(StartupOutcome{Kind::Failed, false, {}, "Нет связи"});
    settle();
    ASSERT_NE(splash(), nullptr);
    EXPECT_TRUE(splash()->isVisible());
    EXPECT_EQ(splash()->status_text(), "Критическая ошибка. Перезапустите лаунчер.");
    EXPECT_EQ(app().stores().splash->status_flag(), zm_core::StatusFlag::Error);
    EXPECT_EQ(
        zm_test::LogCapture::instance().wait_for("[App] Fatal startup error: Нет связи").size(),
        1u);
    save_screenshot(*splash(), "splash-critical-error");

    advance(60s);
    EXPECT_TRUE(shutdowns().empty()) << "no quit by itself";
    EXPECT_EQ(main_window(), nullptr);

    // The same close that was refused before the failure now requests a quit, although the window
    // itself still stays.
    splash()->close();
    settle();
    EXPECT_EQ(shutdowns(), (std::vector<std::string>{"AppQuit"}));
    EXPECT_NE(splash(), nullptr) << "the splash itself is never closed by the user";
    // The backend never answers kShutdown in this test, so the application ends through the
    // three-second limit.
    advance(3s);
    EXPECT_EQ(platform_.count("terminate_app"), 1);
}

TEST_F(StartupTest, NeitherTheQuitCommandNorTheSplashCloseQuitWhileTheCheckRuns) {
    start_shell();
    settle();
    splash()->close();
    settle();
    // Triggers the action directly, so the refusal has to come from the quit path and not from a
    // disabled splash button.
    app().actions()->quit_app()->trigger();
    settle();
    EXPECT_TRUE(shutdowns().empty());
    EXPECT_NE(splash(), nullptr);
    EXPECT_EQ(platform_.count("terminate_app"), 0);
}

TEST_F(StartupTest, TheQuitCommandWorksOnceTheCheckHasOpenedTheMainWindowOrFailed) {
    struct Case {
        const char* name;
        StartupOutcome outcome;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"online", StartupOutcome{}, {"AppQuit"}},
        {"failed", StartupOutcome{Kind::Failed, false, {}, "Нет связи"}, {"AppQuit"}},
        // The update's own quit comes later; until then the command is ignored.
        {"update", StartupOutcome{Kind::UpdateStarted, false, 60s, {}}, {}},
    };
    for (const auto& c : cases) {
        app_ = std::make_unique<AppContext>(platform_, time_);
        // A new backend as well as a new context, because want is the complete list of shutdowns
        // for one case and must not include calls from the case before.
        backend_ = std::make_shared<zm_test::FakeBackend>();
        start_shell();
        settle();
        finish_startup(c.outcome);
        settle();
        // The virtual clock is not advanced, so the 60 s delay of the update case has not run out
        // and its list stays empty.
        app().actions()->quit_app()->trigger();
        settle();
        EXPECT_EQ(shutdowns(), c.want) << c.name;
    }
}

TEST_F(StartupTest, TheMainWindowIsDarkBeforeItsFirstFrame) {
    with_stores();
    // Opens the window directly, without a start-up check, so that it can be grabbed before an
    // event loop pass paints it.
    QWidget* main = windows::open_main_window(app(), std::nullopt);
    ASSERT_NE(main, nullptr);
    // No frame drawn yet: the window shows its own background.
    const QImage before = main->grab().toImage();
    before.save(QStringLiteral(ZM_UI_ARTIFACTS_DIR "/main-before-first-frame.png"));
    // Two opposite corners and the centre of the 1000 by 700 window, in logical pixels; the device
    // pixel ratio converts them to image pixels.
    for (const QPoint at : {QPoint(5, 5), QPoint(500, 350), QPoint(995, 695)}) {
        const QColor c = before.pixelColor(at * before.devicePixelRatio());
        // Sums the distance of the three channels from 0x0a. A limit of 3 allows each channel to
        // be off by one, for instance through colour rounding.
        const int off =
            std::abs(c.red() - 0x0a) + std::abs(c.green() - 0x0a) + std::abs(c.blue() - 0x0a);
        EXPECT_LE(off, 3) << c.name().toStdString();
        EXPECT_EQ(c.alpha(), 255);
    }
}

TEST_F(StartupTest, ReduceMotionOverrideReplacesTheSystemSetting) {
    struct Case {
        bool system;
        std::optional<bool> override_value;
        bool expected;
    };
    // An unset override follows the system, while a set one wins in both directions: a system
    // value of true with an override of false gives false.
    for (const Case c : {Case{true, std::nullopt, true}, Case{true, false, false},
                         Case{false, true, true}, Case{false, std::nullopt, false}}) {
        app_ = std::make_unique<AppContext>(platform_, time_);
        platform_.system_reduce_motion = c.system;
        RunEnvironment env;
        env.reduce_motion = c.override_value;
        start_shell(std::move(env));
        EXPECT_EQ(app().reduce_motion(), c.expected);
    }
}

TEST_F(StartupTest, SmokeStateNamesSetTheirFlags) {
    struct Case {
        const char* name;
        bool reopen;
        std::optional<std::chrono::milliseconds> hold;
    };
    // Names match exactly, including case. After "splash@" comes a whole number of milliseconds
    // with an optional plus sign; a minus, a fraction, no digits or 2^64, one more than 64 bits
    // can hold, leave the hold unset.
    const Case cases[] = {
        {"reopen", true, std::nullopt},
        {"Reopen", false, std::nullopt},
        {"splash@1500", false, 1500ms},
        {"splash@+1500", false, 1500ms},
        {"splash@", false, std::nullopt},
        {"splash@-5", false, std::nullopt},
        {"splash@1.5", false, std::nullopt},
        {"splash@+", false, std::nullopt},
        {"splash@18446744073709551616", false, std::nullopt},
        {"game-running", false, std::nullopt},
    };
    for (const auto& c : cases) {
        app_ = std::make_unique<AppContext>(platform_, time_);
        RunEnvironment env;
        env.smoke_state = c.name;
        start_shell(std::move(env));
        // The name is kept as given even when it sets no flag.
        EXPECT_EQ(app().smoke_state(), c.name);
        EXPECT_EQ(app().windows().smoke_reopen, c.reopen) << c.name;
        EXPECT_EQ(app().splash_hold(), c.hold) << c.name;
    }
}

TEST_F(StartupTest, ShowRequestsGetAListenerOnlyWhenTheChannelIsOpen) {
    // The sender stays in scope until the test ends, so the channel is still open when the
    // listener is checked.
    auto [sender, receiver] = zm_platform::make_show_request_channel();
    RunEnvironment env;
    env.show_requests = std::move(receiver);
    start_shell(std::move(env));
    EXPECT_TRUE(app().has_show_listener());
}

}  // namespace
}  // namespace zm_ui::testing
