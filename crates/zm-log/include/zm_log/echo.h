#pragma once

#include <string_view>

namespace zm_log {

// Writes `bytes` to `fd` only as far as it goes without blocking and drops the
// rest. Log lines are copied to standard output this way: it may be a pipe that
// nobody reads, and the log file must not wait for it.
void echo_nowait(int fd, std::string_view bytes);

}  // namespace zm_log
