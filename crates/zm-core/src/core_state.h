#pragma once

#include "zm_core/config.h"
#include "zm_deploy/deployment.h"
#include "zm_net/api.h"
#include "zm_net/clients.h"
#include "zm_paths/app_dirs.h"
#include "zm_rt/cancel.h"
#include "zm_security/signature.h"

namespace zm_core {

// The values every part of the core shares, fixed at start: the directories,
// the deployment, the HTTP clients with the launcher API over them, and the
// root cancellation token that the shut-down cancels.
struct CoreState {
    CoreState(const CoreConfig& config, zm_net::HttpClients clients)
        : dirs(config.dirs),
          deployment(config.deployment),
          game_connect_to(config.game_connect_to),
          http(clients),
          api{config.deployment.api_base_url, std::move(clients),
              zm_security::SigningKey::from_spki_base64(config.deployment.signing_public_key)} {}

    const zm_paths::AppDirs dirs;
    const zm_deploy::Deployment deployment;
    const std::optional<std::string> game_connect_to;  // see CoreConfig
    const zm_net::HttpClients http;
    const zm_net::api::ApiClient api;
    const zm_rt::CancellationToken cancel_token;
};

}  // namespace zm_core
