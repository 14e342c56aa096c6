#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zm_e2e {

// The launcher started as its own process with a private HOME and TMPDIR.
class LauncherProcess {
  public:
    struct Options {
        std::vector<std::string> args;
        bool close_stdout = false;
    };

    LauncherProcess(const std::filesystem::path& home, Options options);
    ~LauncherProcess();
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    pid_t pid() const { return pid_; }

    void signal(int sig) const;

    // The exit status once the process has ended within `timeout`; nullopt if it
    // is still running (or died from a signal: then the signal number is negated).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Where a launcher with this HOME writes its logs.
std::filesystem::path logs_dir_for(const std::filesystem::path& home);

// Today's (UTC) log file under `home`.
std::filesystem::path todays_log_for(const std::filesystem::path& home);

// Waits until `path` contains `needle` `count` times; false after `timeout`.
bool wait_for_text(const std::filesystem::path& path, const std::string& needle, int count,
                   std::chrono::milliseconds timeout);

int count_of(const std::string& text, const std::string& needle);

}  // namespace zm_e2e
