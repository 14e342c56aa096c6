#pragma once

#include <string_view>

namespace zm_ui::state {

// A nickname the game accepts: 3 to 16 bytes of ASCII letters, digits and "_".
constexpr bool is_valid_nickname(std::string_view name) {
    if (name.size() < 3 || name.size() > 16) return false;
    for (const char c : name) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace zm_ui::state
