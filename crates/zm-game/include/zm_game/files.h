#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "zm_paths/sys_error.h"

namespace zm_game::files {

// "game_process.json" in the launcher directory while a game runs.
struct GameProcessRecord {
    std::uint32_t pid = 0;
    std::string java_path;
    std::string started_at;  // RFC 3339 UTC with milliseconds
    std::string launcher_version;
};

inline constexpr const char* kProcessRecordName = "game_process.json";

// The record as JSON with two-space indentation, members in the order above.
std::string process_record_json(const GameProcessRecord& record);

// Writes the record in place (created or truncated).
std::expected<void, zm_paths::SysError> write_process_record(
    const std::filesystem::path& launcher_dir, const GameProcessRecord& record);

// "2025-03-01T18:04:05.123Z".
std::string rfc3339_millis(std::chrono::system_clock::time_point time);

// The system temporary folder as the game would use it: the first of TMPDIR,
// TMP and TEMP that is set and not empty, else "/tmp"; one trailing "/" dropped.
std::string system_temp_base();

// Whether a new file can be made and written in `dir`. The probe gets a random
// name and is opened exclusively without following links, then removed.
bool is_writable_dir(const std::string& dir);

}  // namespace zm_game::files
