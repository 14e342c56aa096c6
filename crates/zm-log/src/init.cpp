/*
 * Picks a log directory that can really be written, then wires logging together: sink, queue,
 * writer thread, subscriber. The writer thread is started before the subscriber is installed, so
 * the first event already has a consumer. Without a usable directory, lines go to standard output
 * alone and no directory is set for emergency lines.
 */
#include "zm_log/init.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "zm_log/daily_writer.h"
#include "zm_log/emergency.h"
#include "zm_log/logger.h"
#include "zm_paths/app_dirs.h"
#include "zm_paths/text.h"

namespace zm_log {

bool probe_log_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) return false;
    const std::filesystem::path probe = dir / ".zm-log-probe";
    // Creating a file tests real write access, which permission bits alone would not show, for
    // instance on a read-only mount.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool ok = fd >= 0;
    if (ok) ::close(fd);
    ::unlink(probe.c_str());
    return ok;
}

std::optional<std::filesystem::path> choose_log_dir(const std::filesystem::path& logs_dir,
                                                    const std::filesystem::path& temp_dir) {
    if (probe_log_dir(logs_dir)) return logs_dir;
    const auto fallback = zm_paths::fallback_logs_dir(temp_dir);
    if (probe_log_dir(fallback)) return fallback;
    return std::nullopt;
}

WriterGuard init(const std::filesystem::path& logs_dir, const std::filesystem::path& temp_dir) {
    const auto dir = choose_log_dir(logs_dir, temp_dir);
    const Level level = level_from_debug_env(zm_paths::process_env("LAUNCHER_DEBUG"));

    std::unique_ptr<LineSink> sink;
    if (dir) {
        set_log_dir(*dir);
        sink = std::make_unique<DailyLogWriter>(*dir);
    } else {
        sink = std::make_unique<StdoutSink>();
    }
    auto queue = std::make_shared<LineQueue>();
    WriterGuard guard(queue, std::move(sink));
    install_subscriber(level, queue);

    // This line travels through the new queue like other events, and passes at both levels the
    // environment can select, Info and Debug.
    if (dir) {
        info("[Logger] Log file location: {}",
             zm_paths::path_display(*dir / daily_file_name(std::chrono::system_clock::now())));
    }
    return guard;
}

}  // namespace zm_log
