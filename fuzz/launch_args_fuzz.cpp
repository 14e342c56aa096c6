// The start-command template with the JVM-argument deny-list and the spawn
// line's masking. The input is the template, the access token, the player
// name and the game directory, separated by NUL bytes. Properties: tokens are
// never empty and hold no double quote; a template the deny-list lets through
// puts nothing before the main class that the Java 17 launcher would read
// from a file or patch into a java.* module (the launcher's own rule,
// written out here after its source); the masked line shows the access token
// neither as given nor as substitution cleaned it.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "zm_game/jvm.h"
#include "zm_game/template.h"

namespace {

using zm_game::args::PlaceholderMap;

// --- The library calls ---------------------------------------------------------

std::optional<std::vector<std::string>> tokens_of(std::string_view text,
                                                  const PlaceholderMap& values) {
    auto substituted =
        zm_game::args::substitute_placeholders(zm_game::args::strip_java_command(text), values);
    if (!substituted) return std::nullopt;
    return zm_game::args::split_arguments(*substituted);
}
std::optional<std::string> blocked(const std::vector<std::string>& tokens) {
    return zm_game::args::find_blocked_argument(tokens);
}
std::string spawn_line(const std::vector<std::string>& tokens, const std::string& access_token) {
    auto arguments = zm_game::args::build_jvm_options(std::nullopt, 2048, "launch-token");
    arguments.insert(arguments.end(), tokens.begin(), tokens.end());
    return zm_game::args::mask_for_log(arguments, {access_token, "launch-token"});
}
std::string cleaned(std::string_view value) {
    return zm_game::args::clean_placeholder_value(value);
}

// -------------------------------------------------------------------------------

// The Java 17 launcher's white-space options (java.c, IsWhiteSpaceOption).
constexpr std::array<std::string_view, 19> kWhiteSpaceOptions = {"-classpath",
                                                                 "-cp",
                                                                 "--class-path",
                                                                 "--module",
                                                                 "-m",
                                                                 "--describe-module",
                                                                 "-d",
                                                                 "--source",
                                                                 "--module-path",
                                                                 "-p",
                                                                 "--upgrade-module-path",
                                                                 "--add-modules",
                                                                 "--enable-native-access",
                                                                 "--limit-modules",
                                                                 "--add-exports",
                                                                 "--add-opens",
                                                                 "--add-reads",
                                                                 "--patch-module",
                                                                 "-jar"};

bool is_white_space_option(std::string_view arg) {
    for (const auto option : kWhiteSpaceOptions) {
        if (arg == option) return true;
    }
    return false;
}

// What the launcher reads before the main class that the deny-list must have
// refused: argument files, option files, -Xrun libraries, java.* patches.
// Case-sensitive, as the launcher and the VM are. A white-space option whose
// value starts with '-' stops the launcher before the VM starts, so then
// nothing is read at all.
bool launcher_reads_something_refused(const std::vector<std::string>& args) {
    bool expecting_no_dash_arg = false;
    bool patch_value_next = false;
    bool refused_seen = false;
    for (const auto& arg : args) {
        if (expecting_no_dash_arg && arg.starts_with('-')) return false;
        if (arg.starts_with('@') || arg.starts_with("-XX:VMOptionsFile=") ||
            arg.starts_with("-XX:Flags=") || arg.starts_with("-Xrun") ||
            arg.starts_with("--patch-module=java.") ||
            (patch_value_next && arg.starts_with("java."))) {
            refused_seen = true;
        }
        patch_value_next = arg == "--patch-module";
        if (arg.starts_with('-')) {
            // "-jar", "-m" and "--module" take the main entry: no value expected.
            expecting_no_dash_arg =
                is_white_space_option(arg) && arg != "-jar" && arg != "-m" && arg != "--module";
            if (arg.starts_with("--module=")) break;
        } else {
            if (!expecting_no_dash_arg) break;  // the main class
            expecting_no_dash_arg = false;
        }
    }
    return refused_seen;
}

std::vector<std::string_view> split_input(std::string_view bytes) {
    std::vector<std::string_view> parts;
    while (parts.size() < 3) {
        const auto nul = bytes.find('\0');
        if (nul == std::string_view::npos) break;
        parts.push_back(bytes.substr(0, nul));
        bytes.remove_prefix(nul + 1);
    }
    parts.push_back(bytes);
    while (parts.size() < 4) parts.emplace_back();
    return parts;
}

constexpr std::string_view kMaskedLaunchToken = "-Dzelmora.launchToken=***";

bool maskable(std::string_view secret) {
    return !secret.empty() && secret != "0" && secret.find('*') == std::string_view::npos &&
           secret.find(' ') == std::string_view::npos;
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const auto parts = split_input(zm_fuzz::as_text(data, size));
    const std::string access_token(parts[1]);
    PlaceholderMap values;
    values.set("classpath", "/data/libraries/a.jar:/data/client/client.jar");
    values.set("auth_player_name", std::string(parts[2]));
    values.set("game_directory", std::string(parts[3]));
    values.set("auth_access_token", access_token);
    values.set("auth_uuid", "0123456789abcdef0123456789abcdef");
    values.set("quickPlayMultiplayer", "play.example.org");

    const auto tokens = tokens_of(parts[0], values);
    if (!tokens) return 0;  // a placeholder without a value
    for (const auto& token : *tokens) {
        ZM_FUZZ_CHECK(!token.empty(), "an empty token");
        ZM_FUZZ_CHECK(token.find('"') == std::string::npos, "a token holds a double quote");
    }

    const auto refused = blocked(*tokens);
    if (refused) return 0;
    ZM_FUZZ_CHECK(!launcher_reads_something_refused(*tokens),
                  "the launcher would read a refused argument before the main class");

    // The launch token's property keeps its name: a one-letter access token may
    // well be part of it.
    std::string line = spawn_line(*tokens, access_token);
    for (auto at = line.find(kMaskedLaunchToken); at != std::string::npos;
         at = line.find(kMaskedLaunchToken, at)) {
        line.erase(at, kMaskedLaunchToken.size());
    }
    for (const auto& form : {access_token, cleaned(access_token)}) {
        if (maskable(form)) {
            ZM_FUZZ_CHECK(line.find(form) == std::string::npos, "the access token is shown");
        }
    }
    ZM_FUZZ_CHECK(line.find("launch-token") == std::string::npos, "the launch token is shown");
    return 0;
}
