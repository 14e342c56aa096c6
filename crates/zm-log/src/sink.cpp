#include "zm_log/sink.h"

#include <unistd.h>

#include "zm_log/echo.h"

namespace zm_log {

std::expected<void, zm_paths::SysError> StdoutSink::write(std::string_view line) {
    // Standard output may be a pipe nobody reads; logging must not stall behind it.
    echo_nowait(STDOUT_FILENO, line);
    return {};
}

}  // namespace zm_log
