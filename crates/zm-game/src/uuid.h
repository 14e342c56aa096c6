#pragma once

#include <string>
#include <string_view>

namespace zm_game::uuid {

// The name-based (version 3, no namespace) UUID of prefix + name, as the JVM's
// UUID.nameUUIDFromBytes makes it: 36 lower-case characters, 8-4-4-4-12.
std::string offline_uuid(std::string_view prefix, std::string_view name);

inline constexpr std::string_view kOfflinePrefix = "OfflinePlayer:";
inline constexpr std::string_view kMicrosoftPrefix = "MicrosoftPlayer:";

}  // namespace zm_game::uuid
