#include "zm_log/daily_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "zm_log/emergency.h"

namespace zm_log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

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

}  // namespace
}  // namespace zm_log
