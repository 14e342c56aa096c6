#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core_state.h"
#include "zm_build/build_config.h"
#include "zm_paths/read.h"
#include "zm_test/fixture_server.h"

namespace zm_core::testing {

// The deployment the core tests run against: the development hosts, pins and
// signing key (the test peers' own), trusting the test root the fixture
// server's certificates chain to, at a fixed version.
inline zm_deploy::Deployment test_deployment() {
    zm_deploy::Deployment deployment = zm_build::compiled_deployment();
    deployment.launcher_version = "2.0.0";
    deployment.development_build = true;
    deployment.api_base_url = "https://launcher.zelmora.test";
    deployment.root_certificates_pem = zm_paths::read_to_string(zm_test::test_ca_file()).value();
    return deployment;
}

// A core configuration whose directories all live under `home`, its temporary
// folder too: tests running side by side would otherwise share the system's,
// where two update folders made in the same millisecond collide; `connect_to`
// sends its requests to a fixture server.
inline CoreConfig test_core_config(const std::filesystem::path& home,
                                   std::vector<std::string> connect_to = {}) {
    CoreConfig config;
    std::error_code ignored;
    std::filesystem::create_directories(home / "tmp", ignored);
    config.dirs = zm_paths::app_dirs_from(
                      [&](const char* name) -> std::optional<std::string> {
                          if (std::string_view(name) == "HOME") return home.string();
                          if (std::string_view(name) == "TMPDIR") return (home / "tmp").string();
                          return std::nullopt;
                      },
                      std::nullopt)
                      .value();
    config.deployment = test_deployment();
    config.user_agent = "Zelmora-Launcher/2.0.0";
    config.connect_to = std::move(connect_to);
    return config;
}

}  // namespace zm_core::testing
