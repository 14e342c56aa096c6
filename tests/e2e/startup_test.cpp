/*
 * Runs the launcher as a separate process and judges its start-up from outside, by its log, its
 * exit status and its single-instance socket. Tests that need a running instance first wait for
 * its ready line in the log, since a signal or a second start sent earlier would meet a different
 * state. Launchers given the same home contend for one instance; a different home keeps them
 * apart. The fixture gives each test a fresh home and removes the socket files afterwards.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "launcher_process.h"
#include "zm_platform/child.h"
#include "zm_platform/single_instance.h"
#include "zm_test/temp_dir.h"

namespace zm_e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace si = zm_platform::single_instance;

// Counted as well as awaited: two occurrences in one log mean that two launchers got this far.
constexpr auto kReady = "[App] App ready, starting initialization...";

// "[2026-01-31T09:05:07.042Z] [INFO] " followed by the message.
bool is_info_line(const std::string& line, const std::string& message) {
    // The prefix is 34 characters: 26 for the bracketed time, 6 for the level and a space after
    // each. Comparing the length first keeps substr from throwing on a short line and the index
    // below in range.
    if (line.size() != 34 + message.size() || line.substr(34) != message) return false;
    const std::string shape = "[dddd-dd-ddTdd:dd:dd.dddZ] [INFO] ";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // Only the digit places hold a lower-case d in the shape, so the other characters must
        // match literally. The cast is needed because isdigit is undefined for negative char
        // values.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                            : line[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// getline drops the newline, and a final newline adds no empty entry, so back() is the last line
// written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Launchers are locals of the test bodies, so they are destroyed before TearDown removes the
// socket and its lock file.
class LauncherStartupTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // The socket lives outside HOME: it is named after the launcher directory.
        const fs::path socket = si::socket_path(
            si::socket_name(home_ / "Library/Application Support/Zelmora Launcher"));
        std::error_code ec;
        fs::remove(socket, ec);
        fs::remove(socket.string() + ".lock", ec);
    }

    // Must stay declared before home_, whose initialiser reads it.
    zm_test::TempDir root_;
    fs::path home_ = root_ / "home";
};

TEST_F(LauncherStartupTest, LogsReadyInExactFormatAndExitsCleanlyWhenAskedToQuit) {
    LauncherProcess launcher(home_, {});
    ASSERT_TRUE(wait_for_text(todays_log_for(home_), kReady, 1, 20s));
    // Signalled before the interface runs, the start-up ends the process at
    // once; the interface's quit path is taken only once its start-up check,
    // which the interface asks for, has begun.
    ASSERT_TRUE(wait_for_text(todays_log_for(home_), "[App] Checking for updates...", 1, 20s));
    launcher.signal(SIGTERM);
    // A launcher that is still running gives nullopt, which does not equal 0, so a timeout fails
    // here too.
    EXPECT_EQ(launcher.wait_exit(20s), 0);

    const auto lines = lines_of(zm_test::read_file(todays_log_for(home_)));
    // Fatal, because the checks below index the first three lines and call back().
    ASSERT_GE(lines.size(), 5u) << zm_test::read_file(todays_log_for(home_));
    EXPECT_TRUE(
        is_info_line(lines[0], "[Logger] Log file location: " + todays_log_for(home_).string()))
        << lines[0];
    EXPECT_TRUE(is_info_line(lines[1], kReady)) << lines[1];
    EXPECT_TRUE(is_info_line(lines[2], "[App] App version: 2.0.0")) << lines[2];
    // The signal quits through the interface's quit path, which asks the core to shut down.
    EXPECT_EQ(count_of(zm_test::read_file(todays_log_for(home_)),
                       "[INFO] [App] Shutdown requested: AppQuit"),
              1);
    EXPECT_TRUE(is_info_line(lines.back(), "[App] Exited")) << lines.back();
}

TEST_F(LauncherStartupTest, SecondStartWakesTheFirstAndWritesNoLog) {
    LauncherProcess first(home_, {});
    ASSERT_TRUE(wait_for_text(todays_log_for(home_), kReady, 1, 20s));

    LauncherProcess second(home_, {});
    EXPECT_EQ(second.wait_exit(20s), 0);
    // The first instance goes on logging its start-up; the second adds nothing.
    const std::string log = zm_test::read_file(todays_log_for(home_));
    EXPECT_EQ(count_of(log, kReady), 1) << log;
    EXPECT_EQ(count_of(log, "[Logger] Log file location"), 1) << log;
    // A zero timeout makes this a poll. An exit with status 0 would still be an engaged optional
    // and fail the check.
    EXPECT_FALSE(first.wait_exit(0ms)) << "the first instance must keep running";

    first.signal(SIGINT);
    EXPECT_EQ(first.wait_exit(20s), 0);
}

TEST_F(LauncherStartupTest, SecondStartDeliversTheShowRequest) {
    // This test process plays the running instance, so the request can be seen arriving.
    const fs::path launcher_dir = home_ / "Library/Application Support/Zelmora Launcher";
    // The callback answers connections until accept fails. It passes on a show request only for
    // the exact line "show\n", and the one-second limit keeps a silent client from holding it up.
    auto lock = si::acquire(launcher_dir, [](zm_platform::LocalListener listener,
                                             zm_platform::ShowRequestSender sender) {
        for (;;) {
            auto stream = listener.accept();
            if (!stream) return;
            auto line = stream->read_line(256, 1s);
            if (line && *line && **line == "show\n") sender.send();
        }
    });
    ASSERT_TRUE(lock) << lock.error().text();
    // std::get throws unless acquire made this process the primary, so the test cannot go on as a
    // secondary.
    auto& primary = std::get<si::Primary>(*lock);

    LauncherProcess second(home_, {});
    EXPECT_EQ(second.wait_exit(20s), 0);
    EXPECT_TRUE(primary.show_requests.recv_for(5s));
    // No log directory under this home shows that the second start left before it set up logging.
    EXPECT_FALSE(fs::exists(logs_dir_for(home_)));
    // The callback leaves its loop only once accept fails, so waiting for the thread here could
    // block.
    primary.listener_thread.detach();
}

TEST_F(LauncherStartupTest, KilledInstanceLeavesASocketThatTheNextStartTakesOver) {
    {
        LauncherProcess killed(home_, {});
        ASSERT_TRUE(wait_for_text(todays_log_for(home_), kReady, 1, 20s));
        killed.signal(SIGKILL);
        // Death by a signal is reported as the negated number, which tells it from an ordinary
        // exit.
        EXPECT_EQ(killed.wait_exit(20s), -SIGKILL);
    }
    LauncherProcess next(home_, {});
    // The log already holds the killed instance's ready line, so the new start is seen as the
    // second one.
    ASSERT_TRUE(wait_for_text(todays_log_for(home_), kReady, 2, 20s));

    // The new instance is reachable in its turn.
    LauncherProcess third(home_, {});
    EXPECT_EQ(third.wait_exit(20s), 0);
    EXPECT_FALSE(next.wait_exit(0ms));

    next.signal(SIGTERM);
    EXPECT_EQ(next.wait_exit(20s), 0);
}

TEST_F(LauncherStartupTest, ClosedStandardOutputDoesNotDuplicateLogLines) {
    LauncherProcess launcher(home_, {.args = {}, .close_stdout = true});
    ASSERT_TRUE(wait_for_text(todays_log_for(home_), kReady, 1, 20s));
    launcher.signal(SIGTERM);
    EXPECT_EQ(launcher.wait_exit(20s), 0);
    EXPECT_EQ(count_of(zm_test::read_file(todays_log_for(home_)), kReady), 1);
}

TEST_F(LauncherStartupTest, WaitsForTheProcessNamedByWaitPid) {
    // A home of its own keeps this launcher from being the running instance for the newer one, so
    // only the wait for its pid can hold that one back.
    LauncherProcess older(root_ / "other-home", {});
    ASSERT_TRUE(wait_for_text(todays_log_for(root_ / "other-home"), kReady, 1, 20s));

    LauncherProcess newer(home_, {.args = {"--wait-pid", std::to_string(older.pid())}});
    // Absence has no event to wait for, so the newer process gets a moment in which a premature
    // start would show.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(todays_log_for(home_))) << "started before the older process ended";

    older.signal(SIGTERM);
    EXPECT_EQ(older.wait_exit(20s), 0);
    ASSERT_TRUE(wait_for_text(todays_log_for(home_), kReady, 1, 20s));
    newer.signal(SIGTERM);
    EXPECT_EQ(newer.wait_exit(20s), 0);
}

// True once `pid` has a handler for `sig` (the launcher installs its own early).
bool handles_signal(pid_t pid, int sig, std::chrono::milliseconds timeout) {
#ifdef __linux__
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::istringstream status(zm_test::read_file(fmt::format("/proc/{}/status", pid)));
        for (std::string line; std::getline(status, line);) {
            // SigCgt is a hexadecimal mask of caught signals in which signal n is bit n-1. SIGTERM
            // is 15, so a mask of 4002 shifted right by 14 leaves 1. stoull skips the tab after
            // the colon.
            if (line.starts_with("SigCgt:") &&
                ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1U) != 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
#else
    (void)pid;
    (void)sig;
    // Without /proc the handler cannot be seen, so this waits at most 2 s and assumes it is
    // installed: a 20 s timeout still sleeps only 2 s.
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(timeout, 2s));
    return true;
#endif
}

TEST_F(LauncherStartupTest, QuitSignalDuringTheWaitForAnOlderProcessEndsAtOnce) {
    zm_platform::ChildSpec sleeper_spec;
    sleeper_spec.program = "sleep";
    // Far longer than the waits below, so the launcher cannot get past its wait because the
    // sleeper ended by itself.
    sleeper_spec.args = {"120"};
    auto sleeper = zm_platform::spawn_child(sleeper_spec);
    ASSERT_TRUE(sleeper) << sleeper.error().text();

    LauncherProcess launcher(home_, {.args = {"--wait-pid", std::to_string(*sleeper)}});
    // Before the handler is installed, SIGTERM would kill the process by default and the status
    // would be -15 instead of 0.
    ASSERT_TRUE(handles_signal(launcher.pid(), SIGTERM, 20s));
    launcher.signal(SIGTERM);
    // Kept in a variable so that the sleeper is killed and reaped before the result is judged.
    const auto status = launcher.wait_exit(10s);
    ::kill(*sleeper, SIGKILL);
    (void)zm_platform::wait_child(*sleeper);

    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(logs_dir_for(home_))) << "the start went on after the signal";
}

}  // namespace
}  // namespace zm_e2e
