#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zm_game/error.h"

// What the launcher itself puts on the Java command line, and what it lets
// through from the signed template.
namespace zm_game::args {

// The first template token the JVM must not get, if any. Refused anywhere:
// options that run commands or load agents, and boot class path changes.
// Refused before the main class, where the Java launcher still reads options:
// "@argfile" tokens (also as an option's value) and the options that read
// more options or load native libraries from elsewhere ("-XX:VMOptionsFile=",
// "-XX:Flags=", "-Xrun..."), so nothing refused comes back through a file;
// and "--patch-module" of a "java.*" module (then the option and its value,
// joined by a space, are returned). The main class is the first token not
// starting with '-' that is not the value of an option taking one (the
// launcher's white-space options), or what follows "--module=". Letter case
// is ignored.
std::optional<std::string> find_blocked_argument(const std::vector<std::string>& tokens);

// find_blocked_argument as the game start uses it: a refused token is logged
// and fails with DangerousJvmArg.
std::expected<void, GameError> check_template_arguments(const std::vector<std::string>& tokens);

// The heap in MiB: an explicit `ram` capped at max(2048, min(70 % of the memory,
// memory - 4096)); 0 chooses half the memory in whole GiB, 2048 to 4096.
// `total_memory` is in bytes, 0 when unknown.
std::uint32_t resolve_ram_mb(std::uint32_t ram, std::uint64_t total_memory);

// Whether a launch token may go on the command line: not empty, ASCII letters,
// digits, '.', '_' and '-' only.
bool is_valid_launch_token(std::string_view token);

// The launcher's JVM options, in order: the collector settings, the temporary
// folder override, -Xms/-Xmx, the launch token when it is valid.
std::vector<std::string> build_jvm_options(const std::optional<std::filesystem::path>& tmp_override,
                                           std::uint32_t ram_mb,
                                           const std::optional<std::string>& launch_token);

// The command line for the log: the value after "--accessToken" and the launch
// token property are replaced by "***", and so is every occurrence of each
// secret (the session's access token, the launch token) wherever it appears,
// as given or as placeholder substitution cleans it. Empty secrets and the
// offline placeholder "0" are not searched for.
std::string mask_for_log(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& secrets);

}  // namespace zm_game::args
