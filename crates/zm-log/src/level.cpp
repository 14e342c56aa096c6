#include "zm_log/level.h"

#include <algorithm>
#include <cctype>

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
    return "INFO";
}

Level level_from_debug_env(const std::optional<std::string>& value) {
    if (!value) return Level::Info;
    if (*value == "1") return Level::Debug;
    std::string lower = *value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "true" ? Level::Debug : Level::Info;
}

}  // namespace zm_log
