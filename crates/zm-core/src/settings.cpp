/*
 * Turns the settings file into a typed Settings value and back. Reading goes from bytes to a JSON
 * object to fields, and a bad value costs just that field, which falls back to its default. For a
 * save, the caller loads the current object, merges the new values over it and writes the result,
 * so members this code doesn't know survive. When the load reports the file as unusable,
 * keep_unusable_copy has to run before the write, which replaces the file.
 */
#include "settings.h"

#include <chrono>
#include <cmath>
#include <system_error>

#include "zm_json/reader.h"
#include "zm_json/writer.h"
#include "zm_log/logger.h"
#include "zm_paths/atomic_write.h"
#include "zm_paths/bad_copy.h"
#include "zm_paths/read.h"
#include "zm_paths/text.h"

namespace zm_core::settings {

using Json = nlohmann::ordered_json;

namespace {

// Must list the same keys that merge_settings writes. A key written there but missing here would
// be overwritten by the old value from the file; one listed here but not written would vanish from
// the file.
constexpr const char* kKnownKeys[] = {
    "username",    "ram",           "javaPath",       "gameDir",           "fullscreen",
    "autoConnect", "soundsEnabled", "reopenLauncher", "terminalBgEnabled", "gpuPreference"};

std::string string_or_empty(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_or(const Json& object, const char* key, bool fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Takes any JSON number and drops the fraction: 2048.9 gives 2048. A negative or non-numeric value
// gives 4096, and 5000000000 is capped at 4294967295.
std::uint32_t ram_of(const Json& object) {
    auto it = object.find("ram");
    if (it == object.end() || !it->is_number()) return 4096;
    const double x = it->get<double>();
    if (!std::isfinite(x) || x < 0) return 4096;
    // Converting a double outside the target's range is undefined behaviour, so the cap comes
    // before the cast.
    if (x >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(x);
}

const char* gpu_text(GpuPreference gpu) {
    switch (gpu) {
        case GpuPreference::Integrated:
            return "integrated";
        case GpuPreference::Discrete:
            return "discrete";
        default:
            return "default";
    }
}

}  // namespace

Json load_settings_json(const std::filesystem::path& path, bool* unusable) {
    // Cleared first, so the caller's flag is defined on every return path. It becomes true just
    // for content that was read but is not a JSON object.
    if (unusable != nullptr) *unusable = false;
    auto bytes = zm_paths::read_bytes(path);
    if (!bytes) return Json::object();
    // Not repaired: U+FFFD in place of bad bytes would be saved back over the
    // player's text. Invalid UTF-8 is a syntax error, and the file unusable.
    auto document = zm_json::parse_text(zm_paths::strip_utf8_bom(*bytes));
    if (!document) {
        zm_log::error("[Settings] Ошибка загрузки настроек: {}", document.error().display());
        if (unusable != nullptr) *unusable = true;
        return Json::object();
    }
    Json value = std::move(*document).take_json();
    if (!value.is_object()) {
        if (unusable != nullptr) *unusable = true;
        return Json::object();
    }
    return value;
}

Settings settings_from_json(const Json& object) {
    Settings s;
    s.username = string_or_empty(object, "username");
    s.java_path = string_or_empty(object, "javaPath");
    s.game_dir = string_or_empty(object, "gameDir");
    s.ram = ram_of(object);
    s.fullscreen = flag_or(object, "fullscreen", false);
    s.auto_connect = flag_or(object, "autoConnect", true);
    s.sounds_enabled = flag_or(object, "soundsEnabled", true);
    s.reopen_launcher = flag_or(object, "reopenLauncher", false);
    s.terminal_bg_enabled = flag_or(object, "terminalBgEnabled", true);
    const std::string gpu = string_or_empty(object, "gpuPreference");
    // Any other text, a missing key included, means Default, and the next save then writes
    // "default".
    s.gpu_preference = gpu == "integrated" ? GpuPreference::Integrated
                       : gpu == "discrete" ? GpuPreference::Discrete
                                           : GpuPreference::Default;
    return s;
}

Settings read_settings(const std::filesystem::path& path) {
    return settings_from_json(load_settings_json(path));
}

std::string read_game_dir_setting(const std::filesystem::path& path) {
    return string_or_empty(load_settings_json(path), "gameDir");
}

std::expected<void, zm_paths::FsError> write_settings_json(const std::filesystem::path& path,
                                                           const Json& object) {
    std::error_code ec;
    // An error here is not reported by itself; the caller sees the result of write_atomic.
    std::filesystem::create_directories(path.parent_path(), ec);
    return zm_paths::write_atomic(path, zm_json::write_pretty(object));
}

Json merge_settings(const Settings& s, const Json& current) {
    // An ordered object keeps insertion order, so these assignments fix the order of the keys in
    // the file.
    Json merged = Json::object();
    merged["username"] = s.username;
    merged["ram"] = s.ram;
    merged["javaPath"] = s.java_path;
    merged["gameDir"] = s.game_dir;
    merged["fullscreen"] = s.fullscreen;
    merged["autoConnect"] = s.auto_connect;
    merged["soundsEnabled"] = s.sounds_enabled;
    merged["reopenLauncher"] = s.reopen_launcher;
    merged["terminalBgEnabled"] = s.terminal_bg_enabled;
    merged["gpuPreference"] = gpu_text(s.gpu_preference);
    if (current.is_object()) {
        for (const auto& [key, value] : current.items()) {
            bool known = false;
            for (const char* k : kKnownKeys) known = known || key == k;
            // With {"ram": 2048, "theme": "x"} in the file and s.ram at 4096, the result has ram
            // 4096 and "theme" after the ten known keys.
            if (!known) merged[key] = value;
        }
    }
    return merged;
}

void keep_unusable_copy(const std::filesystem::path& path) {
    const zm_paths::BadCopy copy = zm_paths::keep_bad_copy(path);
    zm_log::warn("[Settings] Unreadable settings kept as {}{}", zm_paths::path_display(copy.path),
                 copy.error ? " (copy failed: " + copy.error.message() + ")" : std::string());
}

}  // namespace zm_core::settings
