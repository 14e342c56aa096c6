/*
 * Exercises the daily file writer and the emergency path against real files in a temporary
 * directory. The tests supply the time themselves, which fixes the file names and lets one of them
 * cross midnight. An echo descriptor of -1 keeps the small writer tests off standard output, while
 * the last test runs queue, writer thread and pipe together.
 */
#include "zm_log/daily_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include "zm_log/emergency.h"
#include "zm_log/writer_thread.h"

namespace zm_log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Gives each test its own directory, named by process id and test name so that parallel runs do
// not collide, and clears it before and after.
class DailyWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zm-log-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string slurp(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

TEST_F(DailyWriterTest, WriterTimeNotLineTimeChoosesTheFile) {
    TimePoint now = sys_days{2026y / 1 / 31} + hours{23} + minutes{59} + seconds{59};
    // The clock reads `now` by reference, so assigning to it later moves the writer past midnight
    // without waiting.
    DailyLogWriter writer(
        dir_, [&] { return now; }, -1);
    ASSERT_TRUE(writer.write("a\n"));
    // A line stamped before midnight but written after it opens the next day's file.
    const auto stamped = now + milliseconds{999};
    now = sys_days{2026y / 2 / 1};
    ASSERT_TRUE(writer.write(format_event(Level::Info, "late", stamped)));
    ASSERT_TRUE(writer.write("b\n"));
    EXPECT_EQ(slurp("2026-01-31.log"), "a\n");
    EXPECT_EQ(slurp("2026-02-01.log"), "[2026-01-31T23:59:59.999Z] [INFO] late\nb\n");
}

// Deleting the open file does not make the writer recreate it: the date is unchanged, so "two"
// goes to the old handle and succeeds although the directory entry is gone.
TEST_F(DailyWriterTest, AppendsToExistingFileAndKeepsHandleWhenFileIsDeleted) {
    const TimePoint now = sys_days{2026y / 3 / 1};
    std::ofstream(dir_ / "2026-03-01.log") << "earlier\n";
    DailyLogWriter writer(
        dir_, [&] { return now; }, -1);
    ASSERT_TRUE(writer.write("one\n"));
    EXPECT_EQ(slurp("2026-03-01.log"), "earlier\none\n");
    fs::remove(dir_ / "2026-03-01.log");
    ASSERT_TRUE(writer.write("two\n"));
    EXPECT_FALSE(fs::exists(dir_ / "2026-03-01.log"));
}

// Opening a directory for writing fails, so write returns the error before a handle is stored, and
// a later line would try the open again.
TEST_F(DailyWriterTest, UnopenableFileFailsThatLineOnly) {
    const TimePoint now = sys_days{2026y / 3 / 1};
    fs::create_directories(dir_ / "2026-03-01.log");  // a directory where the file should be
    DailyLogWriter writer(
        dir_, [&] { return now; }, -1);
    EXPECT_FALSE(writer.write("lost\n"));
}

TEST_F(DailyWriterTest, EmergencyLineIsAppendedAsOneErrorLine) {
    const TimePoint now = sys_days{2026y / 5 / 9} + hours{1};
    write_emergency_to(dir_, "[App] Panic: boom", now);
    write_emergency_to(dir_ / "missing", "ignored", now);  // never fails to the caller
    EXPECT_EQ(slurp("2026-05-09.log"), "[2026-05-09T01:00:00.000Z] [ERROR] [App] Panic: boom\n");
}

TEST_F(DailyWriterTest, UnreadStandardOutputHoldsUpNeitherTheFileNorTheLoggingCall) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);  // standard output as a pipe nobody reads
    const TimePoint now = sys_days{2026y / 4 / 2};
    // There is room for 64 lines against 20,000 pushed: if the writer stalled on the pipe, push
    // would soon block and the 30 s wait below would time out.
    auto queue = std::make_shared<LineQueue>(64);
    WriterGuard guard(queue, std::make_unique<DailyLogWriter>(
                                 dir_, [now] { return now; }, out[1]));

    constexpr int kLines = 20'000;  // about 1.4 MB, far more than a pipe holds
    const std::string pad(60, 'x');
    auto logging = std::async(std::launch::async, [&] {
        for (int i = 0; i < kLines; ++i) queue->push(fmt::format("{} {}\n", i, pad));
    });
    const bool returned = logging.wait_for(30s) == std::future_status::ready;
    std::thread drain;
    if (!returned) {
        // Unstick the writer so the test ends and reports instead of hanging.
        drain = std::thread([fd = out[0]] {
            char buffer[65536];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        });
    }
    logging.get();
    // Release comes before closing the pipe because the writer still echoes to it. Closing the
    // write end then gives the drain thread end of file, so its join can return.
    guard.release(5s);
    ::close(out[1]);
    if (drain.joinable()) drain.join();
    ::close(out[0]);

    // Asserted only after the cleanup, since an early return would destroy a joinable thread and
    // terminate the process.
    ASSERT_TRUE(returned) << "logging waited for standard output";
    const std::string text = slurp("2026-04-02.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kLines);
    EXPECT_TRUE(text.starts_with("0 " + pad + "\n"));
    EXPECT_TRUE(text.ends_with(fmt::format("{} {}\n", kLines - 1, pad)));
}

}  // namespace
}  // namespace zm_log
