#pragma once

#include <expected>
#include <string>

#include "zm_paths/sys_error.h"
#include "zm_platform/tools.h"

namespace zm_platform::open {

// Opens `url` with the program named by BROWSER (the whole value, URL as its only
// argument, not waited for) or else with the system opener, waiting for it and
// failing on a non-zero exit with its error output.
std::expected<void, zm_paths::SysError> open_url(const std::string& url,
                                                 const ToolPaths& tools = ToolPaths::system());

// Runs the system opener (never BROWSER, never a shell) on `target` and waits
// for it to exit. A non-zero exit is an error carrying the status and the first
// 4 KiB of its error output. The wait ends at the opener's exit, not at the end
// of its error output, which a program it starts may inherit and hold for hours.
std::expected<void, zm_paths::SysError> run_system_opener(const ToolPaths& tools,
                                                          const std::string& target);

}  // namespace zm_platform::open
