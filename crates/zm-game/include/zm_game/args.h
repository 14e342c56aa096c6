#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zm_game/error.h"
#include "zm_game/records.h"
#include "zm_game/template.h"

// The game's Java command line from the signed start-command template. The game
// start runs it in three steps with its own work between them:
// prepare_command (before the Java choice), template_tokens (before the
// temporary-folder probe), build_argument_list (after it).
namespace zm_game::args {

// What "client/version.json" in the data directory says; a member that is
// missing, empty or not a string is absent.
struct VersionInfo {
    std::optional<std::string> id;
    std::optional<std::string> jar;
    std::optional<std::string> assets;
};

// Never fails: an unreadable or broken record is logged and gives no members.
VersionInfo read_version_info(const std::filesystem::path& data_dir);

// "host" or "host:port": host 1 to 253 ASCII letters, digits, '-' and '.';
// port 1 to 5 digits.
bool is_valid_server_address(std::string_view address);

// The template without the quick-play options the launcher never uses, and
// the value of the quick-play server.
struct PreparedTemplate {
    std::string text;
    std::string quick_play_server;
};

// Drops the unused quick-play options, the server one too without auto-connect
// or with an invalid address; an empty address keeps the default server.
PreparedTemplate prepare_template(std::string_view template_text, bool auto_connect,
                                  std::string_view server_address,
                                  std::string_view default_server_address);

// The names whose values contain a space, in map order.
std::vector<std::string> log_values_with_spaces(const PlaceholderMap& values);

// Everything the command line is made of besides the Java choice and the
// temporary folder.
struct CommandInputs {
    std::string template_text;
    std::optional<LaunchSession> session;
    std::string username;
    bool auto_connect = false;
    std::string server_address;  // may be empty
    // The deployment's main game server, used when no valid address is given.
    std::string default_server_address;
    std::filesystem::path data_dir;
    std::filesystem::path game_dir;
};

// The prepared template and the placeholder values.
struct PreparedCommand {
    std::string template_text;
    PlaceholderMap values;
};

// Reads the version record, prepares the template, builds the classpath and the
// player identity, and fills the placeholder values (logging the ones with
// spaces). Fails with LibrariesNotFound, ClientJarNotFound or Io.
std::expected<PreparedCommand, GameError> prepare_command(const CommandInputs& inputs);

// The template's tokens: without a leading Java command, substituted, split and
// checked. Fails with MissingPlaceholder or DangerousJvmArg.
std::expected<std::vector<std::string>, GameError> template_tokens(const PreparedCommand& command);

// The Java process's arguments: build_jvm_options, then the template's tokens.
std::vector<std::string> build_argument_list(
    const std::optional<std::filesystem::path>& tmp_override, std::uint32_t ram_mb,
    const std::optional<std::string>& launch_token, std::vector<std::string> tokens);

}  // namespace zm_game::args
