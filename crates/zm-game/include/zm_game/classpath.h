#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zm_game/error.h"
#include "zm_paths/fs_error.h"

namespace zm_game::classpath {

// Every jar below "<data_dir>/libraries" in walk order, then
// "<data_dir>/client/client.jar", joined with ':'. Fails with LibrariesNotFound,
// ClientJarNotFound or Io.
std::expected<std::string, GameError> build_classpath(const std::filesystem::path& data_dir);

// Appends the regular "*.jar" files below `dir`, depth first, entries sorted by
// path bytewise; symbolic links are never followed or taken. A folder that
// cannot be listed fails the whole walk ("scandir").
std::expected<void, zm_paths::FsError> collect_jars(const std::filesystem::path& dir,
                                                    std::vector<std::filesystem::path>& out);

// Log lines about the classpath: the jar count and whether the mod loader's jar
// is there and of a plausible size.
void log_classpath_diagnostics(std::string_view classpath);

}  // namespace zm_game::classpath
