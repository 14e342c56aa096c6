#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "zm_log/level.h"

namespace zm_log {

using TimePoint = std::chrono::system_clock::time_point;

// UTC time as "2026-01-31T09:05:07.042Z".
std::string format_utc_time(TimePoint time);

// "2026-01-31.log" for the UTC date of `time`.
std::string daily_file_name(TimePoint time);

// One log line, line feed included: "[<time>] [<LEVEL>] <message>\n".
std::string format_event(Level level, std::string_view message, TimePoint time);

}  // namespace zm_log
