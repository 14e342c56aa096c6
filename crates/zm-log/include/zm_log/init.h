#pragma once

#include <filesystem>
#include <optional>

#include "zm_log/writer_thread.h"

namespace zm_log {

// True when `dir` exists or could be created and a file could be written in it.
bool probe_log_dir(const std::filesystem::path& dir);

// The first usable of the logs directory and its fallback under `temp_dir`.
std::optional<std::filesystem::path> choose_log_dir(const std::filesystem::path& logs_dir,
                                                    const std::filesystem::path& temp_dir);

// Sets logging up for the process: log directory, level from LAUNCHER_DEBUG, the
// writer thread and the subscriber. Keep the guard until the very end.
WriterGuard init(const std::filesystem::path& logs_dir, const std::filesystem::path& temp_dir);

}  // namespace zm_log
