#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "zm_hash/cache.h"
#include "zm_net/api.h"
#include "zm_rt/async_mutex.h"

namespace zm_core {

// Add-ons: the launcher API they are listed by, the launcher directory that
// keeps their state, the digests they are checked with, and the lock that
// orders installs and removals.
struct AddonService {
    zm_net::api::ApiClient api;
    std::filesystem::path launcher_dir;
    std::shared_ptr<zm_hash::cache::HashCache> hash_cache;
    std::function<bool()> is_game_running;
    std::shared_ptr<zm_rt::AsyncMutex> lock = std::make_shared<zm_rt::AsyncMutex>();
};

}  // namespace zm_core
