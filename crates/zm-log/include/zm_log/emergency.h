#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "zm_log/format.h"

namespace zm_log {

// The log directory chosen at start; empty before init and when none was usable.
std::optional<std::filesystem::path> log_dir();

// Sets the log directory once; later calls leave the first value.
void set_log_dir(const std::filesystem::path& dir);

// Appends one ERROR line for `message` to today's file, synchronously and without
// the writer thread. Does nothing while no log directory is set; never fails.
void write_emergency(std::string_view message);

// The same, into an explicit directory at an explicit time.
void write_emergency_to(const std::filesystem::path& dir, std::string_view message, TimePoint now);

}  // namespace zm_log
