/*
 * Pins the exact text of log lines and file names and the mapping of the debug setting, using
 * fixed UTC times so that results do not depend on the clock.
 */
#include "zm_log/format.h"

#include <gtest/gtest.h>

namespace zm_log {
namespace {

using namespace std::chrono;

TimePoint utc(int y, unsigned m, unsigned d, int h, int min, int s, int ms) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s} +
           milliseconds{ms};
}

TEST(LogFormatTest, LineHasUtcMillisecondTimeLevelAndMessage) {
    // The extra 999 microseconds must be cut, not rounded: 42.999 ms prints as .042, not .043.
    const auto t = utc(2026, 1, 31, 9, 5, 7, 42) + microseconds{999};
    EXPECT_EQ(format_event(Level::Info, "[App] App version: 2.0.0", t),
              "[2026-01-31T09:05:07.042Z] [INFO] [App] App version: 2.0.0\n");
    EXPECT_EQ(format_event(Level::Warn, "привет", t), "[2026-01-31T09:05:07.042Z] [WARN] привет\n");
    EXPECT_EQ(format_event(Level::Debug, "", t), "[2026-01-31T09:05:07.042Z] [DEBUG] \n");
    EXPECT_EQ(format_event(Level::Error, "x", t), "[2026-01-31T09:05:07.042Z] [ERROR] x\n");
}

TEST(LogFormatTest, DailyFileNameFollowsUtcDateWhateverTheTimeZone) {
    // Vladivostok is ahead of UTC, so 23:59:59 UTC on 31 December is already 1 January there; a
    // name built from local time would be 2027-01-01.log.
    setenv("TZ", "Asia/Vladivostok", 1);
    tzset();
    EXPECT_EQ(daily_file_name(utc(2026, 12, 31, 23, 59, 59, 999)), "2026-12-31.log");
    EXPECT_EQ(daily_file_name(utc(2027, 1, 1, 0, 0, 0, 0)), "2027-01-01.log");
    unsetenv("TZ");
    tzset();
}

// The whole string is compared, without trimming or number parsing, so " true" and "01" both give
// Info.
TEST(LogLevelTest, LauncherDebugSelectsDebugOnlyForOneOrTrue) {
    const std::pair<std::optional<std::string>, Level> cases[] = {
        {"1", Level::Debug},    {"true", Level::Debug},      {"TRUE", Level::Debug},
        {"tRuE", Level::Debug}, {std::nullopt, Level::Info}, {"", Level::Info},
        {"0", Level::Info},     {"2", Level::Info},          {"yes", Level::Info},
        {" true", Level::Info}, {"01", Level::Info},
    };
    for (const auto& [value, level] : cases) {
        EXPECT_EQ(level_from_debug_env(value), level) << value.value_or("<unset>");
    }
}

}  // namespace
}  // namespace zm_log
