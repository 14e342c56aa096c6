#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "zm_net/http.h"
#include "zm_rt/async_mutex.h"

namespace zm_core {

// Microsoft sign-in: the account store, the sign-in's HTTP client and time-out,
// the flag cancel_sign_in raises, and the lock of the account operations.
struct AuthService {
    std::filesystem::path store_path;
    std::filesystem::path dir;
    std::chrono::seconds callback_timeout{30};
    zm_net::http::Client http;
    std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<zm_rt::AsyncMutex> refresh_lock = std::make_shared<zm_rt::AsyncMutex>();
};

}  // namespace zm_core
