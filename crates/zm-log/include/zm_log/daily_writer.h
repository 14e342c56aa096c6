#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "zm_log/format.h"
#include "zm_log/sink.h"

namespace zm_log {

// Appends each line to "<dir>/<UTC date>.log", then copies it to standard output
// as far as that goes without blocking. The file is chosen by the date at the
// moment of writing, so a line never spans two files; one handle stays open
// until the date changes.
class DailyLogWriter final : public LineSink {
  public:
    using Clock = std::function<TimePoint()>;

    // `echo_fd` receives a best-effort copy of every line (standard output; -1 for none).
    explicit DailyLogWriter(std::filesystem::path dir, Clock clock = std::chrono::system_clock::now,
                            int echo_fd = 1);
    ~DailyLogWriter() override;

    DailyLogWriter(const DailyLogWriter&) = delete;
    DailyLogWriter& operator=(const DailyLogWriter&) = delete;

    std::expected<void, zm_paths::SysError> write(std::string_view line) override;
    void flush() override;

  private:
    std::expected<void, zm_paths::SysError> append(std::string_view line);

    std::filesystem::path dir_;
    Clock clock_;
    int echo_fd_;
    std::mutex mutex_;  // guards the open file and its name
    int fd_ = -1;
    std::string file_name_;
};

// Opens a log file for appending, creating it with mode 0666 (less the umask).
int open_log_file(const std::filesystem::path& path);

}  // namespace zm_log
