/*
 * Turns a start-command template and the player's choices into the argument list for the Java
 * process. prepare_command trims the template and gathers a value for each placeholder,
 * template_tokens then substitutes, splits and checks that result, and build_argument_list finally
 * puts the launcher's own JVM options in front. Each step takes what the one before it returned,
 * and no state is kept between calls. A missing class path or a refused token ends the chain with
 * a GameError, while an unreadable version.json only leads to fallback names.
 */
#include "zm_game/args.h"

#include <algorithm>
#include <array>

#include "uuid.h"
#include "zm_game/classpath.h"
#include "zm_game/jvm.h"
#include "zm_json/reader.h"
#include "zm_log/logger.h"
#include "zm_paths/read.h"
#include "zm_paths/text.h"

namespace zm_game::args {

namespace {

// remove_first looks for this text byte for byte, so a template that spaces or spells the option
// differently keeps it.
constexpr std::string_view kQuickPlayServerOption =
    "--quickPlayMultiplayer ${quickPlayMultiplayer}";

// An absent member, one that is not a string and an empty string all give nullopt, so callers need
// a single test before they fall back.
std::optional<std::string> text_member(const nlohmann::ordered_json& record, const char* name) {
    const auto found = record.find(name);
    if (found == record.end() || !found->is_string()) return std::nullopt;
    auto text = found->get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

// None, or Some("text") with quotes and backslashes escaped.
std::string debug_form(const std::optional<std::string>& value) {
    if (!value) return "None";
    std::string out = "Some(\"";
    // The value a"b is logged as Some("a\"b"), which keeps the end of the value recognisable in
    // the log.
    for (char c : *value) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out += "\")";
    return out;
}

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

}  // namespace

// Every failure gives an empty VersionInfo instead of an error, so a game without a usable
// version.json still starts under the fallback names of prepare_command.
VersionInfo read_version_info(const std::filesystem::path& data_dir) {
    const auto path = data_dir / "client" / "version.json";
    const auto bytes = zm_paths::read_bytes(path);
    if (!bytes) {
        zm_log::warn("[GameController] version.json not found at: {}",
                     zm_paths::path_display(path));
        return {};
    }
    const auto document = zm_json::parse_text(zm_paths::strip_utf8_bom(*bytes));
    if (!document) {
        zm_log::error("[GameController] Failed to parse version.json");
        return {};
    }
    VersionInfo info;
    // Valid JSON that is not an object, such as an array, leaves all three fields unset.
    if (const auto& record = document->json(); record.is_object()) {
        info.id = text_member(record, "id");
        info.jar = text_member(record, "jar");
        info.assets = text_member(record, "assets");
    }
    zm_log::info("[GameController] Version loaded from version.json - ID: {}, JAR: {}, Assets: {}",
                 debug_form(info.id), debug_form(info.jar), debug_form(info.assets));
    return info;
}

// Splits at the first colon, so "host:25565" is checked as "host" and "25565". "host:" fails on
// its empty port, and "a:1:2" fails because the second colon lands in the port. Without a colon,
// substr with npos takes the whole text as the host.
bool is_valid_server_address(std::string_view address) {
    const auto colon = address.find(':');
    const auto host = address.substr(0, colon);
    // 253 characters is the longest a DNS name can be in text form.
    if (host.empty() || host.size() > 253 || !std::all_of(host.begin(), host.end(), is_host_char)) {
        return false;
    }
    if (colon == std::string_view::npos) return true;
    const auto port = address.substr(colon + 1);
    return !port.empty() && port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The default server is the starting value and stays when server_address is empty. A valid address
// replaces it.
PreparedTemplate prepare_template(std::string_view template_text, bool auto_connect,
                                  std::string_view server_address,
                                  std::string_view default_server_address) {
    PreparedTemplate prepared{std::string(template_text), std::string(default_server_address)};
    // These three placeholders get empty values in prepare_command, and split_arguments drops
    // empty tokens. An option left in place would therefore lose its value, and the game would
    // read the next token as that value.
    remove_first(prepared.text, "--quickPlayPath ${quickPlayPath}");
    remove_first(prepared.text, "--quickPlaySingleplayer ${quickPlaySingleplayer}");
    remove_first(prepared.text, "--quickPlayRealms ${quickPlayRealms}");
    if (!auto_connect) {
        zm_log::info("[GameController] Auto-connect disabled, removing quickPlayMultiplayer");
        remove_first(prepared.text, kQuickPlayServerOption);
    }
    if (server_address.empty()) return prepared;
    if (is_valid_server_address(server_address)) {
        zm_log::info("[GameController] Using server IP from backend: {}", server_address);
        prepared.quick_play_server = std::string(server_address);
    } else {
        zm_log::warn("[GameController] Ignoring invalid server address: {}", server_address);
        // A refused address does not fall back to the default server: the option itself goes, so
        // the game starts without joining one.
        remove_first(prepared.text, kQuickPlayServerOption);
    }
    return prepared;
}

// Only the names are returned, so the log line built from them can't show a value such as the
// access token. The test is for the plain space, the character at which split_arguments cuts.
std::vector<std::string> log_values_with_spaces(const PlaceholderMap& values) {
    std::vector<std::string> names;
    for (const auto& [name, value] : values.entries()) {
        if (value.find(' ') != std::string::npos) names.push_back(name);
    }
    return names;
}

std::expected<PreparedCommand, GameError> prepare_command(const CommandInputs& inputs) {
    const VersionInfo version = read_version_info(inputs.data_dir);
    auto prepared = prepare_template(inputs.template_text, inputs.auto_connect,
                                     inputs.server_address, inputs.default_server_address);
    auto classpath = classpath::build_classpath(inputs.data_dir);
    if (!classpath) return std::unexpected(std::move(classpath.error()));

    std::string player_uuid;
    // These are the offline values. mask_for_log treats the token "0" as a placeholder and doesn't
    // search for it, so a different value here needs a change there too.
    std::string access_token = "0";
    std::string user_type = "legacy";
    if (!inputs.session) {
        player_uuid = uuid::offline_uuid(uuid::kOfflinePrefix, inputs.username);
    } else {
        // A session without a stored id gets one derived from the player name, with a prefix of
        // its own instead of the offline one.
        player_uuid = inputs.session->uuid
                          ? *inputs.session->uuid
                          : uuid::offline_uuid(uuid::kMicrosoftPrefix, inputs.username);
        access_token = inputs.session->access_token;
        user_type = "msa";
    }

    PreparedCommand command;
    command.template_text = std::move(prepared.text);
    auto& values = command.values;
    values.set("natives_directory", zm_paths::path_display(inputs.data_dir / "natives"));
    values.set("launcher_name", "MyLauncher");
    values.set("launcher_version", "1.0.0");
    values.set("classpath", std::move(*classpath));
    values.set("auth_player_name", inputs.username);
    // The id wins, then the jar name, then the fixed version: a version.json holding only "jar":
    // "x" gives "x".
    values.set("version_name", version.id ? *version.id : version.jar ? *version.jar : "1.20.1");
    values.set("game_directory", zm_paths::path_display(inputs.game_dir));
    values.set("assets_root", zm_paths::path_display(inputs.data_dir / "assets"));
    values.set("assets_index_name", version.assets ? *version.assets : "index");
    values.set("auth_uuid", std::move(player_uuid));
    values.set("auth_access_token", std::move(access_token));
    values.set("auth_xuid", "0");
    values.set("user_type", std::move(user_type));
    values.set("clientid", "0");
    values.set("version_type", "release");
    values.set("resolution_width", "1280");
    values.set("resolution_height", "720");
    // Empty but still set: remove_first takes out one occurrence only, and a placeholder left in
    // the template would otherwise fail with MissingPlaceholder.
    values.set("quickPlayPath", "");
    values.set("quickPlaySingleplayer", "");
    values.set("quickPlayRealms", "");
    values.set("quickPlayMultiplayer", std::move(prepared.quick_play_server));

    const auto spaced = log_values_with_spaces(values);
    if (!spaced.empty() && zm_log::enabled(zm_log::Level::Info)) {
        std::string names;
        for (const auto& name : spaced) {
            if (!names.empty()) names += ", ";
            names += name;
        }
        zm_log::info("[GameController] Values with spaces (will be auto-quoted): {}", names);
    }
    return command;
}

// The check runs last because it has to see the tokens as the JVM gets them, after values are
// filled in and quotes dropped. The Java command is stripped first, while the text is still the
// bare template.
std::expected<std::vector<std::string>, GameError> template_tokens(const PreparedCommand& command) {
    auto substituted =
        substitute_placeholders(strip_java_command(command.template_text), command.values);
    if (!substituted) return std::unexpected(std::move(substituted.error()));
    auto tokens = split_arguments(*substituted);
    if (auto checked = check_template_arguments(tokens); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return tokens;
}

std::vector<std::string> build_argument_list(
    const std::optional<std::filesystem::path>& tmp_override, std::uint32_t ram_mb,
    const std::optional<std::string>& launch_token, std::vector<std::string> tokens) {
    // The JVM options have to come before the main class, which is among the template's tokens;
    // Java hands whatever follows the main class to the game.
    auto arguments = build_jvm_options(tmp_override, ram_mb, launch_token);
    arguments.insert(arguments.end(), std::make_move_iterator(tokens.begin()),
                     std::make_move_iterator(tokens.end()));
    return arguments;
}

}  // namespace zm_game::args
