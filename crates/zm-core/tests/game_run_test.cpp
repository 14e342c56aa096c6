// The game run against the real JVM: the stand-in game started through the game
// start, watched to its end, with the events and files the launcher leaves.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "launch/game_sink.h"
#include "launch/game_start.h"
#include "scoped_env.h"
#include "zm_game/env.h"
#include "zm_rt/block_on.h"
#include "zm_rt/runtime.h"
#include "zm_test/log_capture.h"
#include "zm_test/standin.h"
#include "zm_test/temp_dir.h"

namespace zm_core {
namespace {

namespace fs = std::filesystem;
namespace standin = zm_test::standin;
using PlainJson = nlohmann::json;
using std::chrono::seconds;

constexpr auto kWait = seconds(90);  // generous: a loaded 2-core machine starts JVMs slowly

// Flattens an event into a short string so that whole sequences can be compared as lists. Output
// keeps its stream as a prefix, window commands show the numeric value of their action, and event
// types no test looks at become "other".
std::string describe(const CoreEvent& e) {
    if (auto* out = std::get_if<event::GameOutput>(&e)) {
        return std::string(out->stream == OutputStream::Stderr ? "err:" : "out:") + out->line;
    }
    if (std::holds_alternative<event::GameRunning>(e)) return "running";
    if (std::holds_alternative<event::GameExited>(e)) return "exited";
    if (auto* w = std::get_if<event::WindowCommand>(&e)) {
        return "window:" + std::to_string(static_cast<int>(w->action));
    }
    return "other";
}

class GameRun : public ::testing::Test {
  protected:
    void SetUp() override {
        zm_test::LogCapture::instance();
        runtime_ = std::move(*zm_rt::Runtime::create());
        events_ = std::make_shared<EventService>();
        // Subscribing here, before any test can start a game, means the first events of a run are
        // already being collected.
        receiver_ = events_->subscribe();
        standin::plant_game(data_dir_);
        fs::create_directories(game_dir_);
        fs::create_directories(launcher_dir_);
        // The script stands in for the launcher's own program: it writes the arguments it was
        // given to relaunched.txt, joined by spaces, where a test can read them.
        standin::write_text(relaunch_script_, "#!/bin/sh\necho \"$@\" > '" +
                                                  (dir_ / "relaunched.txt").string() + "'\n");
        // The script is run directly as a program, so it needs the execute bit.
        fs::permissions(relaunch_script_, fs::perms::owner_all);
        // An hour is far beyond the 90-second wait, so no hide command turns up in the event
        // lists. The test about hiding sets its own delay.
        seams_.monitor.hide_after = std::chrono::hours(1);
        seams_.relaunch_program = [script = relaunch_script_] {
            return std::expected<fs::path, std::string>(script);
        };
        // No system Java: the game runs on the planted data-directory Java.
        seams_.java_lookup = [] { return zm_game::java::JavaLookup{}; };
    }

    void TearDown() override {
        // The stop has to come before the runtime shuts down, so that a game still waiting is told
        // to end while its run can still be served.
        standin::stop(game_dir_);  // ends whatever a test left waiting
        runtime_->shutdown();
    }

    // Builds the service from seams_ on the first call and returns the same one afterwards. A test
    // that changes seams_ must do so before its first call to make_game(), context() or start().
    std::shared_ptr<GameService> make_game() {
        if (!game_) game_ = std::make_shared<GameService>(seams_);
        return game_;
    }

    // The values are positional, so their order must match the fields of GameStartContext. Calling
    // this also creates the game service if there is none yet.
    launch::GameStartContext context() {
        return {launcher_dir_,      data_dir_,   game_dir_, "2.0.0",
                "play.example.org", make_game(), events_};
    }

    // A complete request that the tests then alter. The recognisable token values let a test check
    // both that they reach the game and that they stay out of the log.
    launch::GameStartRequest request() {
        launch::GameStartRequest r;
        r.template_text =
            "java -cp ${classpath} StandInGame --username ${auth_player_name} "
            "--gameDir ${game_directory} --accessToken ${auth_access_token} --uuid ${auth_uuid} "
            "--quickPlayMultiplayer ${quickPlayMultiplayer}";
        r.session = zm_game::LaunchSession{"secret-access", std::string("0123abcd")};
        r.launch_token = "tok.en-1";
        r.options.username = "Steve";
        r.options.ram = 512;
        r.options.auto_connect = true;
        return r;
    }

    // Separates the two layers of result: the outer one says whether the task ran at all, the
    // inner one whether the game started. A task that did not run fails the test and is turned
    // into an internal error, so callers look only at the inner layer.
    CommandResult start(const launch::GameStartRequest& r) {
        auto done = zm_rt::block_on(runtime_->executor(), launch::start_game(context(), r));
        EXPECT_TRUE(done.has_value());
        return done ? *done : std::unexpected(CommandError::internal());
    }

    // Events until `last` has been seen (or the wait ran out), then whatever
    // follows within a short while. An output chunk counts when it ends with the
    // awaited line: a slow reader can get two writes in one read.
    std::vector<std::string> events_until(const std::string& last) {
        std::vector<std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            // The short timeout brings the loop back to its deadline check even when no event
            // arrives.
            auto e = receiver_.recv_for(std::chrono::milliseconds(100));
            if (!e) continue;
            seen.push_back(describe(*e));
            if (seen.back() == last) break;
            // With last as "out:second", the chunk "out:first\nsecond" matches because it ends
            // with "\nsecond". The newline in the comparison keeps a longer line such as "out:not
            // second" from matching.
            if (last.starts_with("out:") && seen.back().starts_with("out:") &&
                seen.back().ends_with("\n" + last.substr(4))) {
                break;
            }
        }
        // Draining until 300 ms pass in silence makes the end of the list meaningful: a test that
        // checks the last entry also checks that nothing came right after it.
        while (auto e = receiver_.recv_for(std::chrono::milliseconds(300))) {
            seen.push_back(describe(*e));
        }
        return seen;
    }

    // The run time of the last exit as the crash summary rounds it.
    long long logged_runtime_seconds() {
        // The log line can arrive after the events, so this waits for it. The newest matching line
        // is used, since the capture may hold lines of earlier runs.
        auto lines = zm_test::LogCapture::instance().wait_for("[GameController] Exit code:");
        EXPECT_FALSE(lines.empty());
        if (lines.empty()) return -1;
        std::smatch m;
        EXPECT_TRUE(std::regex_search(lines.back(), m, std::regex("runtime: (\\d+)ms")));
        // Adding 500 before the integer division rounds to the nearest second: 1499 ms gives 1 and
        // 1500 ms gives 2.
        return (std::stoll(m[1].str()) + 500) / 1000;
    }

    PlainJson record() {
        const std::string text = standin::wait_for_record(game_dir_);
        EXPECT_FALSE(text.empty());
        return text.empty() ? PlainJson::object() : PlainJson::parse(text);
    }

    bool wait_until_stopped() {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (make_game()->is_game_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !make_game()->is_game_running();
    }

    // Must stay the first member: the paths below are built from it in declaration order, and
    // members are destroyed in reverse, so the folder outlives the services that use it.
    zm_test::TempDir dir_;
    const fs::path data_dir_ = dir_ / "data";
    // The space in the name is deliberate test data: the folder has to reach the game as one
    // argument, not split in two.
    const fs::path game_dir_ = dir_ / "game dir";
    const fs::path launcher_dir_ = dir_ / "launcher";
    const fs::path relaunch_script_ = dir_ / "relaunch.sh";
    GameSeams seams_;
    std::shared_ptr<GameService> game_;
    std::unique_ptr<zm_rt::Runtime> runtime_;
    std::shared_ptr<EventService> events_;
    EventReceiver receiver_;
};

// Both cases run on the same fixture and service, so the second also shows that a new game can
// start once the first has ended.
TEST_F(GameRun, NormalExitQuitsOrReopensInOrder) {
    struct Case {
        bool reopen;
        std::string last;
        std::vector<std::string> tail;
    };
    // Without reopening, a run closes with window:2 and no "exited" event at all. With reopening,
    // window:1 comes before "exited", the reverse of the order after a killed game.
    const Case cases[] = {
        {false, "window:2", {"window:2"}},
        {true, "exited", {"window:1", "exited"}},
    };
    for (const Case& c : cases) {
        zm_test::LogCapture::instance().clear();
        standin::set_control(game_dir_, "flood 3");
        auto r = request();
        r.options.reopen_launcher = c.reopen;
        ASSERT_TRUE(start(r).has_value());
        const auto seen = events_until(c.last);
        ASSERT_GE(seen.size(), c.tail.size());
        EXPECT_EQ(
            std::vector<std::string>(seen.end() - static_cast<long>(c.tail.size()), seen.end()),
            c.tail);
        // Only the start is compared, because one output event may carry several flooded lines.
        EXPECT_EQ(seen.front().rfind("out:flood line 0", 0), 0u) << seen.front();
        // Covers every event before the tail: with five events and a tail of two, it checks
        // indexes 0 to 2. Any "exited", window or stderr event among them fails here.
        for (std::size_t i = 0; i + c.tail.size() < seen.size(); ++i) {
            EXPECT_EQ(seen[i].rfind("out:", 0), 0u) << seen[i];
        }
        EXPECT_FALSE(make_game()->is_game_running());
        EXPECT_FALSE(fs::exists(launcher_dir_ / "game_process.json"));
        EXPECT_FALSE(fs::exists(launcher_dir_ / "last_crash.txt"));

        const PlainJson rec = record();
        EXPECT_EQ(rec["args"], PlainJson({"--username", "Steve", "--gameDir", game_dir_.string(),
                                          "--accessToken", "secret-access", "--uuid", "0123abcd",
                                          "--quickPlayMultiplayer", "play.example.org"}));
        EXPECT_EQ(rec["cwd"], game_dir_.string());
        EXPECT_EQ(rec["launchToken"], "tok.en-1");
        // Without this, the next case could read the record of the game that has just ended
        // instead of waiting for its own.
        fs::remove(game_dir_ / "standin-record.json");
    }
    // The access token never reaches the log.
    for (const auto& line : zm_test::LogCapture::instance().matching("Spawning:")) {
        EXPECT_EQ(line.find("secret-access"), std::string::npos) << line;
        EXPECT_EQ(line.find("tok.en-1"), std::string::npos) << line;
    }
}

// The token given holds a quote and a control character, which substitution drops, so the command
// line carries "secret-access". Masking has to look for that cleaned form, as a search for the raw
// token would find nothing to hide.
TEST_F(GameRun, SpawnLineMasksTheTokenAsSubstitutionCleanedIt) {
    zm_test::LogCapture::instance().clear();
    auto r = request();
    r.template_text = "java -cp ${classpath} StandInGame --session token:${auth_access_token}";
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // the "e" of "ess" is one.
    r.session = zm_game::LaunchSession{
        "secret\"-acc\x01"
        "ess",
        std::string("0123abcd")};
    auto ctx = context();
    ctx.game_dir = dir_ / "no such folder";  // the spawn fails after the line is logged
    auto done = zm_rt::block_on(runtime_->executor(), launch::start_game(ctx, r));
    // Checks only that the task ran; the start inside it is expected to fail, and the log line is
    // what matters here.
    ASSERT_TRUE(done.has_value());
    const auto lines = zm_test::LogCapture::instance().wait_for("Spawning:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("secret-access"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("--session token:***"), std::string::npos) << lines[0];
}

// A crash under the default startup limit ends with window:2 and no "exited" event, since a fresh
// launcher takes over from this one.
TEST_F(GameRun, StartupCrashWritesTheSummaryAndRelaunches) {
    zm_test::LogCapture::instance().clear();
    standin::set_control(game_dir_, "crash");
    ASSERT_TRUE(start(request()).has_value());
    const auto seen = events_until("window:2");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "window:2");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "exited"), 0);

    // The summary is the game's stderr, then the crash report, then the run time and exit code.
    // The seconds come from the logged milliseconds, as the real duration differs from run to run.
    const std::string expected =
        "stand-in crash\n\n"
        "Crash report: ---- Minecraft Crash Report ----\n// Stand-in crash\n\n"
        "Description: Stand-in failure\n\njava.lang.IllegalStateException: stand-in crash\n"
        "\n\nRuntime: " +
        std::to_string(logged_runtime_seconds()) + "s, Exit code: 1";
    EXPECT_EQ(zm_test::read_file(launcher_dir_ / "last_crash.txt"), expected);

    // The fresh launcher is told to wait for this one.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // The script is a separate process, so its file may appear only after the last event has been
    // seen.
    while (!fs::exists(dir_ / "relaunched.txt") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The launcher under test runs inside this test process, so the pid to wait for is our own.
    // The newline comes from the script's echo.
    EXPECT_EQ(zm_test::read_file(dir_ / "relaunched.txt"),
              "--wait-pid " + std::to_string(::getpid()) + "\n");
}

TEST_F(GameRun, KilledByTheRecordedPidAfterPlayShowsTheLauncher) {
    // A limit of zero keeps this short run from counting as a startup crash. It is set before
    // start() because that builds the service.
    seams_.monitor.startup_crash_limit = seconds(0);
    zm_test::LogCapture::instance().clear();
    standin::set_control(game_dir_, "wait");
    ASSERT_TRUE(start(request()).has_value());
    // Waiting for the record makes sure the game is really up before the second start is tried and
    // before the pid is used.
    const PlainJson rec = record();

    // A second start while the game runs is refused.
    auto again = zm_rt::block_on(runtime_->executor(), launch::start_game(context(), request()));
    ASSERT_TRUE(again.has_value());
    ASSERT_FALSE(again->has_value());
    EXPECT_EQ(again->error().display, "Игра уже запущена");
    EXPECT_TRUE(again->error().kind.is(CommandErrorCode::GameAlreadyRunning));

    const std::string text = zm_test::read_file(launcher_dir_ / "game_process.json");
    // The ordered variant keeps the keys as they stand in the file; the plain json type would sort
    // them, and the check on their order would mean nothing.
    const auto process = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : process.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"pid", "javaPath", "startedAt", "launcherVersion"}));
    // These eleven characters are the brace, the newline, two spaces, the quoted key, the colon
    // and a space, which pins the two-space indent.
    EXPECT_EQ(text.substr(0, 11), "{\n  \"pid\": ");
    EXPECT_TRUE(std::regex_match(process["startedAt"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_EQ(process["javaPath"], (data_dir_ / "java" / "bin" / "java").string());
    EXPECT_EQ(process["launcherVersion"], "2.0.0");
    const pid_t pid = process["pid"].get<pid_t>();
    // The pid on file must be that of the Java process itself, as the game reports it, and not of
    // some wrapper, since the kill below relies on it.
    EXPECT_EQ(pid, rec["pid"].get<pid_t>());
    EXPECT_EQ(::getpgid(pid), pid);  // leads a process group of its own

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const auto seen = events_until("window:1");
    ASSERT_GE(seen.size(), 2u);
    // After a crash in play "exited" comes first and window:1 follows, and the launcher is shown
    // although the request did not ask for reopening.
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"exited", "window:1"}));
    EXPECT_FALSE(zm_test::LogCapture::instance().wait_for("signal: Some(\"SIGKILL\")").empty());
    // A process ended by a signal has no exit code, hence null in both places. The game wrote
    // nothing to stderr, so a fixed explanation takes the place of its output.
    EXPECT_EQ(zm_test::read_file(launcher_dir_ / "last_crash.txt"),
              "Game crashed with exit code null, signal: SIGKILL\n\n"
              "No stderr output — likely a native crash (GPU driver, out of memory, or system "
              "kill).\n\nRuntime: " +
                  std::to_string(logged_runtime_seconds()) + "s, Exit code: null");
    EXPECT_FALSE(fs::exists(launcher_dir_ / "game_process.json"));
}

TEST_F(GameRun, HidesTheLauncherAfterFifteenSecondsOfPlay) {
    seams_.monitor.hide_after = seconds(15);  // the product's own delay, in real time
    standin::set_control(game_dir_, "wait");
    ASSERT_TRUE(start(request()).has_value());
    // The wait of 90 seconds leaves ample room for the 15-second delay on top of a slow JVM start.
    // "running" must come directly before the hide command.
    const auto seen = events_until("window:0");
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"running", "window:0"}));
    EXPECT_EQ(make_game()->window_state(), WindowState::Hidden);
    EXPECT_TRUE(make_game()->is_game_running());
    // Lets the waiting game end by itself, so the rest of the run is a normal exit and closes with
    // window:2 even though the window was hidden.
    standin::stop(game_dir_);
    EXPECT_EQ(events_until("window:2").back(), "window:2");
}

// The working folder does not exist, so the spawn fails with error 2. The error and the crash file
// are the same for both window states; only the events differ, and a closed window gets none.
TEST_F(GameRun, SpawnFailureWritesLastCrashAndTellsAnOpenWindow) {
    struct Case {
        WindowState window;
        std::vector<std::string> events;
    };
    const std::string reason = "No such file or directory (os error 2)";
    const Case cases[] = {
        {WindowState::ShownActive, {"err:Failed to start game: " + reason, "exited", "window:1"}},
        {WindowState::Closed, {}},
    };
    for (const Case& c : cases) {
        make_game()->set_window_state(c.window);
        auto ctx = context();
        ctx.game_dir = dir_ / "no such folder";
        auto done = zm_rt::block_on(runtime_->executor(), launch::start_game(ctx, request()));
        ASSERT_TRUE(done.has_value());
        ASSERT_FALSE(done->has_value());
        EXPECT_EQ(done->error().display, "Failed to start: " + reason);
        EXPECT_EQ(zm_test::read_file(launcher_dir_ / "last_crash.txt"),
                  "Failed to start: " + reason);
        // try_recv does not wait, so this relies on a failed start having sent its events before
        // the task returns.
        std::vector<std::string> seen;
        while (auto e = receiver_.try_recv()) seen.push_back(describe(*e));
        EXPECT_EQ(seen, c.events);
        EXPECT_FALSE(make_game()->is_game_running());
        EXPECT_FALSE(fs::exists(launcher_dir_ / "game_process.json"));
        // Removed so that the next case has to write the file anew and cannot pass on this one's
        // text.
        fs::remove(launcher_dir_ / "last_crash.txt");
    }
}

TEST_F(GameRun, GpuChoiceAndFallbackTempFolderReachTheGame) {
    testing::ScopedEnv env;
    // The folder named here is never created, which forces the launch to fall back to a tmp folder
    // under the data directory and to create it.
    env.set("TMPDIR", (dir_ / "missing-tmp").string());
    // Values set on the host would otherwise reach the game by inheritance and could be mistaken
    // for what the launch adds.
    for (const char* name : {"DXGI_GPU_PREFERENCE", "__NV_PRIME_RENDER_OFFLOAD",
                             "__GLX_VENDOR_LIBRARY_NAME", "DRI_PRIME"}) {
        env.set(name, std::nullopt);
    }
    standin::set_control(game_dir_, "exit0");
    auto r = request();
    r.options.gpu_preference = zm_game::GpuPreference::Discrete;
    ASSERT_TRUE(start(r).has_value());
    const PlainJson rec = record();
    const PlainJson& vars = rec["env"];
    EXPECT_EQ(vars["DXGI_GPU_PREFERENCE"], "2");
    EXPECT_EQ(vars["__NV_PRIME_RENDER_OFFLOAD"], "1");
    EXPECT_EQ(vars["__GLX_VENDOR_LIBRARY_NAME"], "nvidia");
    EXPECT_EQ(vars["DRI_PRIME"], "1");
    EXPECT_EQ(vars["TEMP"], (data_dir_ / "tmp").string());
    EXPECT_EQ(vars["TMP"], (data_dir_ / "tmp").string());
    // The record's tmpdir is checked apart from TEMP and TMP, as both the variables and the folder
    // the game reports must name the fallback.
    EXPECT_EQ(rec["tmpdir"], (data_dir_ / "tmp").string());
    EXPECT_TRUE(fs::is_directory(data_dir_ / "tmp"));
    EXPECT_EQ(events_until("window:2").back(), "window:2");
}

TEST(ChildEnvironment, GpuPreferenceSetsItsVariables) {
    using Vars = std::vector<std::pair<std::string, std::string>>;
    const Vars discrete = {{"DXGI_GPU_PREFERENCE", "2"},
                           {"__NV_PRIME_RENDER_OFFLOAD", "1"},
                           {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"},
                           {"DRI_PRIME", "1"}};
    // Preference 0 adds nothing. The value 7 is cast in from outside the tested choices 0 to 2 and
    // must behave like 2.
    const std::pair<std::uint8_t, Vars> cases[] = {
        {0, {}},
        {1, {{"DXGI_GPU_PREFERENCE", "1"}, {"DRI_PRIME", "0"}}},
        {2, discrete},
        {7, discrete},
    };
    for (const auto& [preference, expected] : cases) {
        const auto env =
            launch::build_child_env(std::nullopt, static_cast<zm_game::GpuPreference>(preference));
        const auto inherited = zm_game::env::inherited_environment();
        Vars added;
        // Whole name and value pairs are compared, so a variable whose inherited value was changed
        // counts as added too. The result keeps the order of the built environment, which the
        // expected lists must follow.
        for (const auto& pair : env) {
            const bool was_there =
                std::find(inherited.begin(), inherited.end(), pair) != inherited.end();
            if (!was_there) added.push_back(pair);
        }
        EXPECT_EQ(added, expected) << int(preference);
    }
}

// The game exits but leaves a child that inherited its output pipes, so end of file never comes.
// The run must therefore end on the game's exit plus a grace period, not on the pipes closing.
TEST_F(GameRun, ExitWithAChildHoldingThePipesEndsAfterTheGrace) {
    standin::set_control(game_dir_, "orphan");
    ASSERT_TRUE(start(request()).has_value());
    const auto seen = events_until("window:2");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "window:2");
    EXPECT_EQ(seen.front(), "out:orphan started");
    EXPECT_FALSE(make_game()->is_game_running());
    // The child is still alive and holds the pipes; the run ended all the same.
    const std::string child = zm_test::read_file(game_dir_ / "standin-child.pid");
    ASSERT_FALSE(child.empty());
    const auto child_pid = static_cast<pid_t>(std::stol(child));
    // Signal 0 delivers nothing and only reports whether the process can be signalled, which shows
    // that the child outlived the run.
    EXPECT_EQ(::kill(child_pid, 0), 0);
    EXPECT_FALSE(zm_test::LogCapture::instance().wait_for("closing it").empty());
    // The child waits for a stop file in a folder the fixture is about to
    // delete, where it would never appear: end it here.
    ::kill(child_pid, SIGTERM);
}

TEST_F(GameRun, HeldOutputIsSentWhenItsWindowCloses) {
    standin::set_control(game_dir_, "chatter");
    ASSERT_TRUE(start(request()).has_value());
    // "second" comes while the game still runs, not only at its end.
    const auto seen = events_until("out:second");
    ASSERT_FALSE(seen.empty());
    // The last event may be "second" alone or a chunk that ends with it, so only the ending is
    // compared.
    EXPECT_TRUE(seen.back().ends_with("second")) << seen.back();
    // The game still running is the real proof: its exit cannot have been what flushed the held
    // line.
    EXPECT_TRUE(make_game()->is_game_running());
    standin::stop(game_dir_);
    EXPECT_EQ(events_until("window:2").back(), "window:2");
}

}  // namespace
}  // namespace zm_core
