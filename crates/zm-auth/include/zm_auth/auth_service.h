#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "zm_auth/safe_storage.h"
#include "zm_deploy/deployment.h"
#include "zm_net/http.h"
#include "zm_rt/async_mutex.h"

namespace zm_auth {

// What every account operation shares: the store, the sign-in's HTTP client and
// time-outs, the flag cancel_sign_in raises, the lock that serialises every
// change of the store, the deployment's sign-in settings and the sealing.
struct AuthService {
    std::filesystem::path store_path;  // the data directory's ".microsoft_auth.json"
    std::filesystem::path dir;         // the launcher directory
    std::chrono::steady_clock::duration callback_timeout = std::chrono::seconds(30);
    zm_net::http::Client http;
    std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<zm_rt::AsyncMutex> refresh_lock = std::make_shared<zm_rt::AsyncMutex>();
    zm_deploy::MicrosoftAuth settings;
    std::shared_ptr<safe_storage::SafeStorage> safe_storage;
    // Milliseconds since the Unix epoch: entry expiries and the refresh test.
    std::function<std::uint64_t()> now_ms;
    // Each request of the token chain, from sending to the body's end.
    std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(15);

    std::uint64_t now() const;
};

}  // namespace zm_auth
