#include "zm_log/sink.h"

#include <unistd.h>

#include "zm_paths/fd_io.h"

namespace zm_log {

std::expected<void, zm_paths::SysError> StdoutSink::write(std::string_view line) {
    return zm_paths::write_all_fd(STDOUT_FILENO, line);
}

}  // namespace zm_log
