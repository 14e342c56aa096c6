#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "zm_log/logger.h"
#include "zm_test/log_capture.h"

namespace zm_core::testing {

// The lines logged so far that contain `needle`. A marker logged last and
// waited for shows that every earlier line has reached the capture, so that a
// line's absence can be checked too.
inline std::vector<std::string> logged(const std::string& needle) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string marker = "[Test] marker " + std::to_string(stamp);
    zm_log::info("{}", marker);
    zm_test::LogCapture::instance().wait_for(marker);
    return zm_test::LogCapture::instance().matching(needle);
}

}  // namespace zm_core::testing
