#include "zm_game/jvm.h"

#include <algorithm>
#include <array>

#include "zm_game/template.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"

namespace zm_game::args {

namespace {

constexpr std::string_view kLaunchTokenProperty = "-Dzelmora.launchToken=";
constexpr std::string_view kMask = "***";

// Matched against the lower-cased token. ASCII lower-casing equals the full
// Unicode lower-case form for these prefixes: the only other characters that
// lower-case to ASCII are the Kelvin sign (to "k") and U+0130 (to "i" and a
// combining mark), and no prefix has a "k" or ends in "i".
constexpr std::array<std::string_view, 6> kRefusedAnywhere = {
    "-xx:onerror=", "-xx:onoutofmemoryerror=", "-javaagent:", "-agentlib:",
    "-agentpath:",  "-xbootclasspath",
};
constexpr std::array<std::string_view, 3> kRefusedBeforeMainClass = {
    "-xx:vmoptionsfile=",
    "-xx:flags=",
    "-xrun",
};
// Options of the Java 17 launcher that take the next token as their value
// (its white-space options). "-jar", "-m" and "--module" are not here: the
// launcher takes what follows them as the main entry, which ends the options.
constexpr std::array<std::string_view, 16> kOptionsWithValue = {
    "-cp",
    "-classpath",
    "--class-path",
    "-p",
    "--module-path",
    "--upgrade-module-path",
    "--add-modules",
    "--enable-native-access",
    "--limit-modules",
    "--add-exports",
    "--add-opens",
    "--add-reads",
    "--patch-module",
    "-d",
    "--describe-module",
    "--source",
};
constexpr std::string_view kPatchModule = "--patch-module";
constexpr std::string_view kPatchModuleEquals = "--patch-module=";
// The launcher takes every token after "--module=<module>/<class>" as a
// program argument (only in this spelling: ending the checks is matched
// exactly).
constexpr std::string_view kModuleEquals = "--module=";

bool starts_with_any(std::string_view text, const auto& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return text.starts_with(prefix); });
}

bool takes_value(std::string_view option) {
    return std::find(kOptionsWithValue.begin(), kOptionsWithValue.end(), option) !=
           kOptionsWithValue.end();
}

// "java.base=dir": classes put into a java.* module run as the platform's own.
bool patches_java_module(std::string_view lower_value) {
    return lower_value.starts_with("java.");
}

void replace_all(std::string& text, std::string_view needle, std::string_view with) {
    for (auto at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + with.size())) {
        text.replace(at, needle.size(), with);
    }
}

// How option names are told apart while looking for the main class.
enum class OptionNames { Exact, AnyCase };

std::optional<std::string> blocked_argument(const std::vector<std::string>& tokens,
                                            OptionNames names) {
    enum class Next { Option, Value, PatchedModule };
    Next next = Next::Option;
    bool before_main_class = true;
    for (const auto& token : tokens) {
        const std::string lower = zm_paths::ascii_lower(token);
        const std::string_view option = names == OptionNames::Exact ? token : lower;
        if (starts_with_any(lower, kRefusedAnywhere)) return token;
        if (!before_main_class) continue;
        // The launcher expands "@file" in any position before the main class,
        // option values included.
        if (lower.starts_with('@') || starts_with_any(lower, kRefusedBeforeMainClass)) return token;
        if (next != Next::Option) {
            if (next == Next::PatchedModule && patches_java_module(lower)) {
                return std::string(kPatchModule) + " " + token;
            }
            next = Next::Option;
        } else if (!token.starts_with('-') || token.starts_with(kModuleEquals)) {
            before_main_class = false;
        } else if (lower.starts_with(kPatchModuleEquals)) {
            if (patches_java_module(std::string_view(lower).substr(kPatchModuleEquals.size()))) {
                return token;
            }
        } else if (option == kPatchModule) {
            next = Next::PatchedModule;
        } else if (takes_value(option)) {
            next = Next::Value;
        }
    }
    return std::nullopt;
}

}  // namespace

// The Java launcher matches its option names exactly: "--add-Opens" takes no
// value there, so the token after it may already be the main class. Both
// readings are checked, and a token either one finds before the main class is
// refused.
std::optional<std::string> find_blocked_argument(const std::vector<std::string>& tokens) {
    if (auto refused = blocked_argument(tokens, OptionNames::Exact)) return refused;
    return blocked_argument(tokens, OptionNames::AnyCase);
}

std::expected<void, GameError> check_template_arguments(const std::vector<std::string>& tokens) {
    auto blocked = find_blocked_argument(tokens);
    if (!blocked) return {};
    zm_log::error("[GameController] Blocked dangerous JVM argument from start command: {}",
                  *blocked);
    return std::unexpected(GameError{GameError::DangerousJvmArg{std::move(*blocked)}});
}

std::uint32_t resolve_ram_mb(std::uint32_t ram, std::uint64_t total_memory) {
    if (ram == 0) {
        const std::uint64_t half_gib_floor = (total_memory >> 21) / 1024 * 1024;
        const auto chosen =
            static_cast<std::uint32_t>(std::clamp<std::uint64_t>(half_gib_floor, 2048, 4096));
        zm_log::warn("[GameController] No RAM setting provided, auto-detected: {}MB", chosen);
        return chosen;
    }
    const auto system_mb = static_cast<std::int64_t>(total_memory >> 20);
    const auto seventy_percent = static_cast<std::int64_t>(0.7 * static_cast<double>(system_mb));
    const std::int64_t limit =
        std::max<std::int64_t>(2048, std::min(seventy_percent, system_mb - 4096));
    if (ram <= limit) return ram;
    zm_log::warn(
        "[GameController] Requested RAM {}MB exceeds safe limit {}MB (system: {}MB), capping", ram,
        limit, system_mb);
    // The limit is below the requested 32-bit value here.
    return static_cast<std::uint32_t>(limit);
}

bool is_valid_launch_token(std::string_view token) {
    if (token.empty()) return false;
    return std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

std::vector<std::string> build_jvm_options(const std::optional<std::filesystem::path>& tmp_override,
                                           std::uint32_t ram_mb,
                                           const std::optional<std::string>& launch_token) {
    std::vector<std::string> options = {
        "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
        "-XX:G1NewSizePercent=20",          "-XX:G1ReservePercent=20",
        "-XX:MaxGCPauseMillis=50",          "-XX:G1HeapRegionSize=16M",
    };
    if (tmp_override) {
        options.push_back("-Djava.io.tmpdir=" + zm_paths::path_display(*tmp_override));
    }
    options.push_back("-Xms" + std::to_string(std::min<std::uint32_t>(ram_mb, 512)) + "M");
    options.push_back("-Xmx" + std::to_string(ram_mb) + "M");
    if (launch_token && is_valid_launch_token(*launch_token)) {
        options.push_back(std::string(kLaunchTokenProperty) + *launch_token);
        zm_log::info("[GameController] Injected launcher verification token into JVM args");
    }
    return options;
}

std::string mask_for_log(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& secrets) {
    // A secret reaches the arguments as given (the launch token) or cleaned
    // as a placeholder value (the access token); both forms are searched.
    std::vector<std::string> searched;
    for (const auto& secret : secrets) {
        for (auto form : {secret, clean_placeholder_value(secret)}) {
            if (form.empty() || form == "0") continue;
            if (std::find(searched.begin(), searched.end(), form) == searched.end()) {
                searched.push_back(std::move(form));
            }
        }
    }
    // Longer first, so a secret inside another is not left half shown.
    std::sort(searched.begin(), searched.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

    std::string text;
    bool after_access_token = false;
    bool first = true;
    for (const auto& argument : arguments) {
        std::string shown;
        if (after_access_token) {
            shown = kMask;
        } else if (argument.starts_with(kLaunchTokenProperty)) {
            shown = std::string(kLaunchTokenProperty) + std::string(kMask);
        } else {
            shown = argument;
            for (const auto& secret : searched) replace_all(shown, secret, kMask);
        }
        after_access_token = argument == "--accessToken";
        if (!first) text.push_back(' ');
        first = false;
        text += shown;
    }
    return text;
}

}  // namespace zm_game::args
