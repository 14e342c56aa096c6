#include "zm_log/daily_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include "zm_log/echo.h"
#include "zm_paths/fd_io.h"

namespace zm_log {

int open_log_file(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

DailyLogWriter::DailyLogWriter(std::filesystem::path dir, Clock clock, int echo_fd)
    : dir_(std::move(dir)), clock_(std::move(clock)), echo_fd_(echo_fd) {}

DailyLogWriter::~DailyLogWriter() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, zm_paths::SysError> DailyLogWriter::write(std::string_view line) {
    auto written = append(line);
    // The copy comes second and never waits: standard output must not hold up the file.
    if (echo_fd_ >= 0) echo_nowait(echo_fd_, line);
    return written;
}

std::expected<void, zm_paths::SysError> DailyLogWriter::append(std::string_view line) {
    const std::string name = daily_file_name(clock_());
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || name != file_name_) {
        const int fd = open_log_file(dir_ / name);
        if (fd < 0) return std::unexpected(zm_paths::SysError::last());
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
        file_name_ = name;
    }
    return zm_paths::write_all_fd(fd_, line);
}

void DailyLogWriter::flush() {
    // Lines go straight to the descriptor; there is no user-space buffer to drain.
    std::lock_guard lock(mutex_);
}

}  // namespace zm_log
