#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "zm_core/core_state.h"

namespace zm_core::testing {

// A core configuration whose directories all live under `home`; `connect_to`
// sends its requests to a fixture server.
inline CoreConfig test_core_config(const std::filesystem::path& home,
                                   std::vector<std::string> connect_to = {}) {
    CoreConfig config;
    config.dirs = zm_paths::app_dirs_from(
                      [&](const char* name) -> std::optional<std::string> {
                          if (std::string_view(name) == "HOME") return home.string();
                          return std::nullopt;
                      },
                      std::nullopt)
                      .value();
    config.api_base_url = "https://launcher.zelmora.test";
    config.user_agent = "Zelmora-Launcher/2.0.0";
    config.connect_to = std::move(connect_to);
    return config;
}

}  // namespace zm_core::testing
