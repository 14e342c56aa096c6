#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zm_build/build_config.h"
#include "zm_core/config.h"
#include "zm_paths/app_dirs.h"

namespace zm_ui::testing {

// The development build's core configuration with its folders under `home`
// and no self-update; tests add the peer to reach.
inline zm_core::CoreConfig dev_core_config(const std::filesystem::path& home) {
    zm_core::CoreConfig config;
    config.dirs = zm_paths::app_dirs_from(
                      [&](const char* name) -> std::optional<std::string> {
                          if (std::string_view(name) == "HOME") return home.string();
                          return std::nullopt;
                      },
                      std::nullopt)
                      .value();
    config.deployment = zm_build::compiled_deployment();
    config.user_agent = "Zelmora-Launcher/" + config.deployment.launcher_version;
    config.auto_update = false;
    return config;
}

}  // namespace zm_ui::testing
