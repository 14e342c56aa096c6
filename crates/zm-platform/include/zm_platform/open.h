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

}  // namespace zm_platform::open
