/*
 * Runs a whole core on a temporary home and checks what a caller sees of its commands: the
 * fallback and alert of a failed task, the refusal of a second launch, the order of settings
 * saves, and what stop and shutdown leave on disk. Commands answer through futures, which wait
 * turns into blocking calls; events come over a receiver that has to be subscribed before the
 * command that raises them. Tests steer timing through on_task_start, a hook that gets a task's
 * slot number and may throw or block there. The log capture is one shared instance, so it is
 * cleared before lines are counted.
 */
#include "zm_core/core_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "core.h"
#include "core_test_config.h"
#include "scoped_env.h"
#include "settings.h"
#include "zm_rt/unique_function.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace zm_core {
namespace {

using namespace std::chrono_literals;

// Waits for a command's future from the test thread.
template <class T>
T wait(Future<T> future) {
    // The callback holds its own reference to the promise, which keeps it alive while set_value
    // finishes on the other thread, even if get() has already returned here and this frame is
    // gone.
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    // The first function receives the continuation and runs it on the spot, on the thread that
    // delivers the value. The test thread could not run it, because it is blocked in wait_for
    // below.
    future.then([](zm_rt::UniqueFunction<void()> f) { f(); },
                [done](T value) { done->set_value(std::move(value)); });
    EXPECT_EQ(result.wait_for(10s), std::future_status::ready);
    return result.get();
}

class CoreServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zm_test::LogCapture::instance().clear();
        CoreConfig config = testing::test_core_config(home_.path());
        // A flag of its own: the process-wide one stays set once any test fires it.
        CoreSeams seams;
        seams.migration_started = std::make_shared<std::atomic<bool>>(false);
        auto started = Core::start(config, seams);
        ASSERT_TRUE(started) << started.error();
        core_ = *started;
    }

    // A test may have stopped the core itself, as StopCancelsBackgroundWorkAndSavesTheHashCache
    // does, so stop has to bear a second call.
    void TearDown() override {
        core_->stop();
        core_.reset();
    }

    // Collects alerts until 200 ms pass without an event. The wait starts anew after each event,
    // and events of other kinds are taken off the receiver and dropped. Call it after the
    // command's future has been answered, so that an empty result means no alert came rather than
    // that the task was still running.
    std::vector<event::Alert> alerts(EventReceiver& events) {
        std::vector<event::Alert> found;
        while (auto e = events.recv_for(200ms)) {
            if (auto* alert = std::get_if<event::Alert>(&*e)) found.push_back(*alert);
        }
        return found;
    }

    // Declared before core_, so the directory is removed only after the fixture's reference to the
    // core is gone.
    zm_test::TempDir home_;
    std::shared_ptr<Core> core_;
};

TEST_F(CoreServiceTest, FailedTasksYieldTheirFallbackAlertingOrQuietly) {
    auto events = core_->subscribe_events();
    // Throwing from the hook makes the task itself fail. The two numbers cover the slots of the
    // commands used below, one that alerts and one that stays quiet.
    core_->on_task_start = [](int slot) {
        if (slot == 30 || slot == 6) throw std::runtime_error("boom");
    };
    EXPECT_TRUE(wait(core_->list_addons()).empty());
    const auto raised = alerts(events);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].title, "Асинхронная ошибка");
    EXPECT_TRUE(raised[0].message.ends_with("panicked with message \"boom\"")) << raised[0].message;
    EXPECT_FALSE(raised[0].blocking);
    EXPECT_EQ(zm_test::LogCapture::instance().wait_for("[App] Async task failed: task ").size(),
              1u);

    // Without this the line logged for the first failure would still match and the check for a
    // quiet slot would fail.
    zm_test::LogCapture::instance().clear();
    EXPECT_EQ(wait(core_->get_settings()), Settings{});
    EXPECT_TRUE(alerts(events).empty()) << "a quiet slot raises no alert";
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("Async task failed").empty());

    // Alerts take their ids from one counter.
    EXPECT_TRUE(wait(core_->list_addons()).empty());
    const auto next = alerts(events);
    ASSERT_EQ(next.size(), 1u);
    // The quiet failure in between took no id: if the first alert had id 4, this one has 5.
    EXPECT_EQ(next[0].id, raised[0].id + 1);
}

TEST_F(CoreServiceTest, FailedFeedTasksYieldNothingAndOneAlertEach) {
    auto events = core_->subscribe_events();
    core_->on_task_start = [](int) { throw std::runtime_error("boom"); };
    // Each entry pairs a name for failure messages with a call that returns true when the command
    // answers its empty value, which is no value for a single item and an empty list for the
    // others. The calls are only stored here and run in the loop, so that the alerts of one can be
    // drained before the next starts.
    const std::pair<const char*, std::function<bool()>> slots[] = {
        {"installed game version", [&] { return !wait(core_->installed_game_version()); }},
        {"changelog to show", [&] { return !wait(core_->changelog_to_show()); }},
        {"current changelog", [&] { return !wait(core_->current_changelog()); }},
        {"changelog list", [&] { return wait(core_->list_changelogs()).empty(); }},
        {"changelog by version", [&] { return !wait(core_->changelog_for_version("1.0.0")); }},
        {"news", [&] { return wait(core_->fetch_news()).empty(); }},
        {"skin head", [&] { return !wait(core_->fetch_skin("Zelmora", std::nullopt)); }},
    };
    for (const auto& [name, answers_fallback] : slots) {
        EXPECT_TRUE(answers_fallback()) << name;
        // Draining also empties the receiver, so the count for the next command starts from zero.
        const auto raised = alerts(events);
        ASSERT_EQ(raised.size(), 1u) << name;
        EXPECT_EQ(raised[0].title, "Асинхронная ошибка") << name;
    }
}

TEST_F(CoreServiceTest, SecondLaunchIsRefusedWhileOneRunsOrTheGameRuns) {
    std::promise<void> release;
    auto released = release.get_future().share();
    // Holding slot 29 keeps the first launch in progress while the second one asks. The shared
    // future stays ready once release is set, so later launches that reach the slot pass straight
    // through.
    core_->on_task_start = [released](int slot) {
        if (slot == 29) released.wait();
    };
    auto first = core_->launch_game(LaunchRequest{});
    // This answer is awaited before release is set, so the refusal cannot depend on the first
    // launch coming to an end.
    auto second = wait(core_->launch_game(LaunchRequest{}));
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().kind.is(CommandErrorCode::GameAlreadyRunning));
    EXPECT_EQ(second.error().display, "Игра уже запущена");
    release.set_value();
    (void)wait(std::move(first));
    EXPECT_FALSE(core_->game()->launch_in_progress.load())
        << "the finished launch lets the next one in";

    // The running flag is set by hand, which spares the test a real game process.
    // launch_in_progress is already false at this point, so the refusal below can come only from
    // this flag.
    core_->game()->run->running->store(true);
    auto while_running = wait(core_->launch_game(LaunchRequest{}));
    ASSERT_FALSE(while_running);
    EXPECT_TRUE(while_running.error().kind.is(CommandErrorCode::GameAlreadyRunning));
    // A launch refused because the game runs must not leave its own mark behind, or launches would
    // still be refused after the game has ended.
    EXPECT_FALSE(core_->game()->launch_in_progress.load());
}

TEST_F(CoreServiceTest, MigrationTriggerFiresOnceAtTheFirstShownWindow) {
    // ShownInactive and Hidden leave the migration flag clear, and ShownActive is what sets it.
    // window_state is not tied to the flag: it gives the latest state in both checks.
    core_->set_window_state(WindowState::ShownInactive);
    core_->set_window_state(WindowState::Hidden);
    EXPECT_FALSE(core_->migration_started());
    EXPECT_EQ(core_->game()->window_state(), WindowState::Hidden);
    core_->set_window_state(WindowState::ShownActive);
    EXPECT_TRUE(core_->migration_started());
    EXPECT_EQ(core_->game()->window_state(), WindowState::ShownActive);
}

TEST_F(CoreServiceTest, CoresWithoutAFlagOfTheirOwnShareTheProcessWideOne) {
    zm_test::TempDir other_home;
    // Both are started without seams and so get the shared flag, although their homes, a and b,
    // are separate.
    auto first = Core::start(testing::test_core_config(other_home.path() / "a"));
    auto second = Core::start(testing::test_core_config(other_home.path() / "b"));
    ASSERT_TRUE(first && second);
    (*first)->set_window_state(WindowState::ShownActive);
    EXPECT_TRUE((*second)->migration_started()) << "one process migrates once";
    EXPECT_FALSE(core_->migration_started()) << "a core given its own flag is apart";
    (*first)->stop();
    (*second)->stop();
}

TEST_F(CoreServiceTest, DroppedSaveFutureStillWritesTheFile) {
    Settings s;
    s.username = "Steve";
    { auto dropped = core_->save_settings(s); }
    const auto path = core_->settings()->settings_path;
    // Nobody holds the future any more, so nothing reports the end of the save and the file is
    // polled instead, for at most 500 times 10 ms, which is 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(settings::read_settings(path).username, "Steve");
    EXPECT_EQ(wait(core_->get_settings()).username, "Steve");
}

TEST_F(CoreServiceTest, SettingsSavesTakeEffectInCallOrder) {
    // The older save is held back until the newer one has written its values.
    auto state = core_->settings();
    std::promise<void> release;
    auto released = release.get_future().share();
    auto held = std::make_shared<std::promise<void>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    // calls counts the saves that reach slot 7. fetch_add returns 0 for the first, which reports
    // through held and then blocks; the second gets 1 and passes. Without the count both saves
    // would block and the test could not let one overtake the other.
    core_->on_task_start = [released, calls, held](int slot) {
        if (slot == 7 && calls->fetch_add(1) == 0) {
            held->set_value();
            released.wait();
        }
    };
    Settings older;
    older.username = "older";
    Settings newer;
    newer.username = "newer";
    auto first = core_->save_settings(older);
    held->get_future().wait();  // the older save's task is the one held back
    // The newer save is complete before the older one is released, so the older task does its
    // remaining work last. A plain write at that point would put "older" back into the file.
    EXPECT_TRUE(wait(core_->save_settings(newer)));
    release.set_value();
    // The overtaken save still reports success, although its values are not the ones left in the
    // file.
    EXPECT_TRUE(wait(std::move(first)));
    EXPECT_EQ(settings::read_settings(state->settings_path).username, "newer")
        << "an overtaken save must not write its older values";
}

TEST_F(CoreServiceTest, UnwritableSettingsFailWithAccessDenied) {
    const auto path = core_->settings()->settings_path;
    // Only the grandparent is created as a directory. The parent's place is then taken by a plain
    // file, so nothing can be created below it. This stops the save for root too, which a
    // permission bit would not.
    std::filesystem::create_directories(path.parent_path().parent_path());
    zm_test::write_file(path.parent_path(), "a file where the launcher directory should be");
    auto result = wait(core_->save_settings(Settings{}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().kind.is(CommandErrorCode::AccessDenied));
    // The message names the temporary file, since that is the one the save could not write.
    EXPECT_NE(result.error().message.find("settings.json.tmp"), std::string::npos)
        << result.error().message;
}

TEST_F(CoreServiceTest, UnusableSettingsAreKeptAsideBeforeTheSave) {
    const auto path = core_->settings()->settings_path;
    std::filesystem::create_directories(path.parent_path());
    // Invalid JSON, and a text that is not UTF-8 (a 1.x file saved as Latin-1).
    for (const std::string text : {"{broken", "{\"username\": \"Jos\xe9\"}"}) {
        SCOPED_TRACE(text);
        zm_test::LogCapture::instance().clear();
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
            // Removes the copy kept in the previous round, so that the count below is for this
            // text alone.
            if (entry.path() != path) std::filesystem::remove(entry.path());
        }
        zm_test::write_file(path, text);
        ASSERT_TRUE(wait(core_->save_settings(Settings{})));
        int copies = 0;
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
            if (entry.path().filename().string().starts_with("settings.json.bad-")) {
                ++copies;
                // The copy has to match byte for byte, the invalid byte included, or the player
                // could not recover the old settings from it.
                EXPECT_EQ(zm_test::read_file(entry.path()), text);
            }
        }
        EXPECT_EQ(copies, 1);
        EXPECT_EQ(zm_test::LogCapture::instance()
                      .wait_for("[Settings] Unreadable settings kept as " + path.string() + ".bad-")
                      .size(),
                  1u);
        EXPECT_EQ(settings::read_settings(path).username, "");
    }
}

TEST_F(CoreServiceTest, BlockingAlertWaitsForItsAcknowledgement) {
    auto events = core_->subscribe_events();
    auto alerts = core_->events();
    // The alert is shown from a task on the core's executor, which leaves the test thread free to
    // receive the event and acknowledge it. is_finished then tells whether the co_await has
    // returned.
    auto task = zm_rt::spawn(core_->executor(), [alerts]() -> zm_rt::Awaitable<void> {
        co_await alerts->show_alert("Ошибка", "text", std::nullopt, true);
    });
    auto e = events.recv_for(5s);
    ASSERT_TRUE(e);
    const auto alert = std::get<event::Alert>(*e);
    EXPECT_TRUE(alert.blocking);
    EXPECT_FALSE(alert.detail);
    // Gives a task that did not wait the time to finish. Without the pause the next check could
    // pass merely because the task had not got that far.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(task.is_finished());
    core_->acknowledge_alert(alert.id + 100);  // unknown ids do nothing
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(task.is_finished());
    core_->acknowledge_alert(alert.id);
    // The task resumes on the executor, not inside acknowledge_alert, so its end is polled for up
    // to 5 seconds.
    for (int i = 0; i < 500 && !task.is_finished(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(task.is_finished());
    core_->acknowledge_alert(alert.id);  // a second acknowledgement does nothing
}

TEST_F(CoreServiceTest, ShutdownCancelsTheTokenAndSavesTheHashCache) {
    core_->sync()->hash_cache->insert("/x", 1, zm_hash::HashKind::Sha1, "ab", 1);
    (void)wait(core_->shutdown(ShutdownReason::WindowClosed));
    // The shutdown future was awaited first, so the cancelled token and the saved file are both
    // due by now.
    EXPECT_TRUE(core_->state()->cancel_token.is_cancelled());
    EXPECT_TRUE(std::filesystem::exists(core_->state()->dirs.data_dir / ".hash_cache.json"));
    EXPECT_EQ(
        zm_test::LogCapture::instance().wait_for("[App] Shutdown requested: WindowClosed").size(),
        1u);
    (void)wait(core_->shutdown(ShutdownReason::AppQuit));
}

TEST(CoreServiceHandleTest, ServesTheDeploymentItWasGivenAndStopsOnce) {
    zm_test::TempDir home;
    CoreConfig config = testing::test_core_config(home.path());
    config.deployment.launcher_version = "9.8.7";
    auto service = CoreService::start(config);
    ASSERT_TRUE(service) << service.error();
    auto backend = service->backend();
    EXPECT_EQ(backend->launcher_version(), "9.8.7");
    EXPECT_EQ(wait(backend->get_settings()), Settings{});
    service->stop();
    service->stop();
    // The runtime is gone: a later command is never answered, and nothing breaks.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // wait is no use here, because it would block for an answer that does not come. The shared
    // flag records whether the callback ran and stays valid even if that happened after the test
    // had ended.
    backend->get_settings().then([](zm_rt::UniqueFunction<void()> f) { f(); },
                                 [answered](Settings) { answered->store(true); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(answered->load());
}

TEST_F(CoreServiceTest, StopCancelsBackgroundWorkAndSavesTheHashCache) {
    core_->sync()->hash_cache->insert("/x", 1, zm_hash::HashKind::Sha1, "ab", 1);
    core_->stop();
    // Nothing is awaited after stop, so these checks need the token cancelled and the cache
    // written by the time it returns.
    EXPECT_TRUE(core_->state()->cancel_token.is_cancelled());
    EXPECT_TRUE(std::filesystem::exists(core_->state()->dirs.data_dir / ".hash_cache.json"));
}

// A hand-edited or 1.x settings file may name any path: only a folder that the
// game-folder dialog would accept is used, anything else falls back quietly
// (missing) or with one warning (refused).
TEST(CoreStartTest, GameDirSettingCountsOnlyWhenItNamesAnAcceptableFolder) {
    zm_test::TempDir home;
    testing::ScopedEnv env;
    // The folders that are refused follow HOME. With HOME set to the temporary home, games beneath
    // it is acceptable while the home folder itself is not.
    env.set("HOME", home.path().string());
    CoreConfig config = testing::test_core_config(home.path());
    std::filesystem::create_directories(config.dirs.launcher_dir);
    std::filesystem::create_directories(home / "games");
    zm_test::write_file(home / "notes.txt", "the player's");
    // One gameDir value, the game folder the core should then use, and a piece of the expected
    // warning. A null warning means that no line may be logged for the value.
    struct Case {
        std::string setting;
        std::filesystem::path expected;
        const char* warning;
    };
    const Case cases[] = {
        {(home / "games").string(), home / "games", nullptr},
        {(home / "nowhere").string(), config.dirs.game_dir, nullptr},
        {"", config.dirs.game_dir, nullptr},
        {home.path().string(), config.dirs.game_dir, "Недопустимая директория: "},
        {"/usr", config.dirs.game_dir, "Недопустимая директория: /usr"},
        {(home / "notes.txt").string(), config.dirs.game_dir, "not a folder"},
    };
    auto& log = zm_test::LogCapture::instance();
    log.clear();
    for (const Case& c : cases) {
        const std::string& setting = c.setting;
        // The setting is pasted into the JSON unescaped, so a case must not contain quotes or
        // backslashes.
        zm_test::write_file(config.dirs.launcher_dir / "settings.json",
                            "{\"gameDir\": \"" + setting + "\"}");
        auto core = Core::start(config);
        ASSERT_TRUE(core) << core.error();
        EXPECT_EQ((*core)->settings()->game_dir(), c.expected) << setting;
        EXPECT_EQ(settings::read_game_dir_setting(config.dirs.launcher_dir / "settings.json"),
                  setting)
            << "the setting itself is never rewritten at start";
        (*core)->stop();
    }
    // Waits for the three refused cases, which are the home folder, /usr and notes.txt. The checks
    // for absent lines below then run over a log that these lines have already reached.
    EXPECT_EQ(log.wait_for("[Settings] Ignoring gameDir", 3).size(), 3u);
    for (const Case& c : cases) {
        // The :? format puts the setting in quotes, and the closing quote keeps a path from
        // matching a longer one: the search for the home folder does not find the line for
        // notes.txt inside it.
        const auto lines =
            log.matching(fmt::format("[Settings] Ignoring gameDir {:?} ", c.setting));
        if (c.warning == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.setting;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.setting;
        EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
    }
}

TEST(CoreStartTest, ExtraRootThatIsNoCertificateStopsTheStart) {
    CoreConfig config;
    config.dirs.launcher_dir = "/nonexistent/launcher";
    config.extra_root_certs = {"not DER"};
    auto core = Core::start(config);
    ASSERT_FALSE(core);
    // The launcher directory does not exist either, so the prefix is what shows that the
    // certificate stopped the start.
    EXPECT_TRUE(core.error().starts_with("TLS configuration error: ")) << core.error();
}

TEST(CommandErrorTest, EmptyMessageShowsUnknownError) {
    // display takes the general text only when the message is empty; a message such as "x" is
    // shown as it is.
    EXPECT_EQ(CommandError::make(CommandErrorCode::Internal, "").display, "Неизвестная ошибка");
    EXPECT_EQ(CommandError::make(CommandErrorCode::Internal, "x").display, "x");
    EXPECT_EQ(CommandError::cancelled().message, "Cancelled");
}

}  // namespace
}  // namespace zm_core
