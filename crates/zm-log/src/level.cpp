/*
 * Maps log levels to their printed names and derives the starting level from an environment value,
 * with Info as the default.
 */
#include "zm_log/level.h"

#include "zm_paths/text.h"

namespace zm_log {

std::string_view level_text(Level level) {
    switch (level) {
        case Level::Debug:
            return "DEBUG";
        case Level::Info:
            return "INFO";
        case Level::Warn:
            return "WARN";
        case Level::Error:
            return "ERROR";
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast.
    return "INFO";
}

Level level_from_debug_env(const std::optional<std::string>& value) {
    if (!value) return Level::Info;
    if (*value == "1") return Level::Debug;
    return zm_paths::ascii_lower(*value) == "true" ? Level::Debug : Level::Info;
}

}  // namespace zm_log
