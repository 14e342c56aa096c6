#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zm_deploy/deployment.h"
#include "zm_paths/app_dirs.h"
#include "zm_rt/panic.h"

namespace zm_core {

// What the entry hands to the core at start.
struct CoreConfig {
    zm_paths::AppDirs dirs;
    // Where this launcher is deployed: its version, the launcher API and the
    // hosts, pins and keys the lower components check against.
    zm_deploy::Deployment deployment;
    std::string user_agent;
    std::vector<std::string> extra_root_certs;  // DER, trusted besides the built-in roots
    bool use_system_verifier = false;
    bool auto_update = true;  // false: a development build that skips the self-update
    // libcurl CONNECT_TO entries, so that tests and the local demo reach their
    // server under the real host names. Empty in the product.
    std::vector<std::string> connect_to;
    // "host:port" that the game-server status ping connects to in place of the
    // server's own address (its handshake still names the server), so that the
    // local demo answers for the development build's game server. None in the product.
    std::optional<std::string> game_connect_to;
    // Told of every exception escaping a background task (the process's panic hook).
    zm_rt::PanicReporter panic_reporter;
};

}  // namespace zm_core
