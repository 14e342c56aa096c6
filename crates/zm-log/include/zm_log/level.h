#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zm_log {

enum class Level : std::uint8_t { Debug = 0, Info = 1, Warn = 2, Error = 3 };

// "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view level_text(Level level);

// The level chosen by LAUNCHER_DEBUG: "1" or "true" in any ASCII case gives Debug,
// anything else (including unset) Info.
Level level_from_debug_env(const std::optional<std::string>& value);

}  // namespace zm_log
