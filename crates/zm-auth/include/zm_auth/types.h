#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zm_auth {

using Json = nlohmann::ordered_json;

// The Microsoft token endpoint's answer.
struct MicrosoftTokens {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<double> expires_in;  // seconds
};

struct MinecraftSkin {
    std::string id;
    std::string state;
    std::string url;
    std::string variant;
};

struct MinecraftCape {
    std::string id;
    std::string state;
    std::string url;
    std::string alias;
};

// The signed-in player as the rest of the launcher sees it.
struct MinecraftProfile {
    std::string id;
    std::string name;
    std::vector<MinecraftSkin> skins;
    std::vector<MinecraftCape> capes;
};

// One stored player's game access token and profile, as the refresh returns them.
struct MinecraftSession {
    std::string access_token;
    Json profile;  // null when the entry has none
};

}  // namespace zm_auth
