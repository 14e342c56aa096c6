/*
 * Checks directory probing, the fallback choice and the complete logging setup against real
 * directories. The setup tests call init in a child process through EXPECT_EXIT, which leaves the
 * parent's environment and subscriber untouched; the parent then reads the log file the child
 * wrote.
 */
#include "zm_log/init.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "zm_log/emergency.h"
#include "zm_log/logger.h"

namespace zm_log {
namespace {

namespace fs = std::filesystem;

// Each test works under its own directory, named by process id and test name, emptied before use
// and removed afterwards.
class LogInitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("zm-loginit-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(LogInitTest, ProbeCreatesDirectoryAndLeavesNoProbeFile) {
    // None of these three nested levels exists yet, so the probe has to create the whole chain.
    const fs::path dir = root_ / "a" / "b" / "logs";
    EXPECT_TRUE(probe_log_dir(dir));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(fs::exists(dir / ".zm-log-probe"));
}

TEST_F(LogInitTest, UnusableLogsDirFallsBackUnderTempDir) {
    // A regular file in the way makes the logs directory impossible, even for root.
    std::ofstream(root_ / "blocker") << "x";
    const fs::path logs = root_ / "blocker" / "logs";
    const fs::path temp = root_ / "tmp";
    fs::create_directories(temp);
    EXPECT_FALSE(probe_log_dir(logs));
    EXPECT_EQ(choose_log_dir(logs, temp), temp / "Zelmora-Launcher" / "logs");
    // With the blocker file as the temp directory too, both candidates fail and no directory is
    // chosen.
    EXPECT_EQ(choose_log_dir(logs, root_ / "blocker"), std::nullopt);
    EXPECT_EQ(choose_log_dir(root_ / "ok", temp), root_ / "ok");
}

// init installs the process-wide subscriber, so it runs once, in a child process.
TEST_F(LogInitTest, InitLogsLocationAndEventsAtTheChosenLevel) {
    const fs::path logs = root_ / "logs";
    // The inner scope matters: std::exit does not destroy local objects, so the guard must go out
    // of scope first to get the queued lines written. The exit code carries the log_dir check back
    // to the parent.
    EXPECT_EXIT(
        {
            ::setenv("LAUNCHER_DEBUG", "TRUE", 1);
            {
                WriterGuard guard = init(logs, root_);
                debug("[Test] debug {}", 1);
                info("[Test] info");
            }
            std::exit(log_dir() == logs ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A single entry also shows that the probe file is gone, and the assert keeps files[0] from
    // being read on an empty list.
    std::vector<fs::path> files(fs::directory_iterator(logs), {});
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0]);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    std::getline(in, third);
    EXPECT_NE(first.find("] [INFO] [Logger] Log file location: " + files[0].string()),
              std::string::npos)
        << first;
    EXPECT_NE(second.find("] [DEBUG] [Test] debug 1"), std::string::npos) << second;
    EXPECT_NE(third.find("] [INFO] [Test] info"), std::string::npos) << third;
}

// With the variable unset the level is Info, so the debug event is dropped before it is formatted,
// while the warning reaches the file.
TEST_F(LogInitTest, InfoLevelDropsDebugEvents) {
    const fs::path logs = root_ / "logs";
    EXPECT_EXIT(
        {
            ::unsetenv("LAUNCHER_DEBUG");
            {
                WriterGuard guard = init(logs, root_);
                debug("[Test] hidden");
                warn("[Test] shown");
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<fs::path> files(fs::directory_iterator(logs), {});
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0]);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_NE(text.find("] [WARN] [Test] shown\n"), std::string::npos);
}

}  // namespace
}  // namespace zm_log
