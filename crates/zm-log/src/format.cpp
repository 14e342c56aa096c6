/*
 * Turns time points into UTC text and builds whole log lines from them. The time stamp and the
 * file name share one gmtime_r helper, so neither depends on the local time zone.
 */
#include "zm_log/format.h"

#include <fmt/format.h>

#include <ctime>

namespace zm_log {

namespace {

std::tm utc_fields(TimePoint time) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    return fields;
}

}  // namespace

std::string format_utc_time(TimePoint time) {
    // Flooring, unlike truncation toward zero, keeps the millisecond part within 0 to 999 even for
    // times before 1970.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(time);
    const auto millis = (ms - std::chrono::floor<std::chrono::seconds>(ms)).count();
    const std::tm t = utc_fields(time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", t.tm_year + 1900, t.tm_mon + 1,
                       t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, millis);
}

std::string daily_file_name(TimePoint time) {
    const std::tm t = utc_fields(time);
    return fmt::format("{:04}-{:02}-{:02}.log", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string format_event(Level level, std::string_view message, TimePoint time) {
    std::string line;
    // The fixed parts take at most 36 bytes with a five-letter level and a four-digit year, so one
    // allocation is normally enough.
    line.reserve(message.size() + 40);
    fmt::format_to(std::back_inserter(line), "[{}] [{}] {}\n", format_utc_time(time),
                   level_text(level), message);
    return line;
}

}  // namespace zm_log
