#include "zm_log/emergency.h"

#include <unistd.h>

#include <atomic>

#include "zm_log/daily_writer.h"
#include "zm_paths/fd_io.h"

namespace zm_log {

namespace {

// Written once by init before any reader (the panic hook) can run.
std::atomic<const std::filesystem::path*> g_log_dir{nullptr};

}  // namespace

std::optional<std::filesystem::path> log_dir() {
    const auto* dir = g_log_dir.load(std::memory_order_acquire);
    if (dir == nullptr) return std::nullopt;
    return *dir;
}

void set_log_dir(const std::filesystem::path& dir) {
    auto* fresh = new std::filesystem::path(dir);
    const std::filesystem::path* expected = nullptr;
    if (!g_log_dir.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
        delete fresh;
    }
}

void write_emergency_to(const std::filesystem::path& dir, std::string_view message, TimePoint now) {
    // The line feed travels in the same write, so concurrent appenders never split a line.
    const std::string line = format_event(Level::Error, message, now);
    const int fd = open_log_file(dir / daily_file_name(now));
    if (fd < 0) return;
    (void)zm_paths::write_all_fd(fd, line);
    ::close(fd);
}

void write_emergency(std::string_view message) {
    const auto* dir = g_log_dir.load(std::memory_order_acquire);
    if (dir == nullptr) return;
    write_emergency_to(*dir, message, std::chrono::system_clock::now());
}

}  // namespace zm_log
