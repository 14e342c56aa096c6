#include "zm_game/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>

#include "zm_paths/fd_io.h"
#include "zm_paths/text.h"

namespace zm_game::files {

namespace fs = std::filesystem;

std::string process_record_json(const GameProcessRecord& record) {
    nlohmann::ordered_json json;
    json["pid"] = record.pid;
    json["javaPath"] = record.java_path;
    json["startedAt"] = record.started_at;
    json["launcherVersion"] = record.launcher_version;
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<void, zm_paths::SysError> write_process_record(const fs::path& launcher_dir,
                                                             const GameProcessRecord& record) {
    const fs::path path = launcher_dir / kProcessRecordName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(zm_paths::SysError::last());
    auto written = zm_paths::write_all_fd(fd, process_record_json(record));
    ::close(fd);
    return written;
}

std::string rfc3339_millis(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    const auto secs = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    ::gmtime_r(&secs, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms % 1000);
}

std::string system_temp_base() {
    std::string base = "/tmp";
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            base = zm_paths::utf8_lossy(value);
            break;
        }
    }
    if (base.size() >= 2 && base.back() == '/') base.pop_back();
    return base;
}

bool is_writable_dir(const std::string& dir) {
    std::random_device random;
    const std::uint64_t tag = (std::uint64_t{random()} << 32) | random();
    const fs::path probe = fs::path(dir) / fmt::format(".launcher-tmp-test-{:016x}", tag);
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = zm_paths::write_all_fd(fd, "test").has_value();
    ::close(fd);
    const bool removed = ::unlink(probe.c_str()) == 0;
    return written && removed;
}

}  // namespace zm_game::files
