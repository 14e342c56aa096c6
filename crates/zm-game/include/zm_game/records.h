#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zm_game {

// Which graphics the game asks the system for.
enum class GpuPreference : std::uint8_t { Default = 0, Integrated = 1, Discrete = 2 };

// What the player asked for with Play.
struct GameLaunchOptions {
    std::string username;
    std::uint32_t ram = 0;  // MiB; 0 sizes the heap from the machine's memory
    bool auto_connect = false;
    bool reopen_launcher = false;
    GpuPreference gpu_preference = GpuPreference::Default;
};

// The signed-in player's game session as the game start needs it.
struct LaunchSession {
    std::string access_token;         // never empty
    std::optional<std::string> uuid;  // the stored profile's id
};

}  // namespace zm_game
