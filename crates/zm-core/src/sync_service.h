#pragma once

#include <filesystem>
#include <memory>

#include "zm_hash/cache.h"

namespace zm_core {

// The game-file sync's state across runs: the digests of files already checked,
// kept in "<data_dir>/.hash_cache.json" and saved at shut-down.
struct SyncService {
    explicit SyncService(const std::filesystem::path& data_dir)
        : hash_cache(std::make_shared<zm_hash::cache::HashCache>(data_dir / ".hash_cache.json")) {}

    const std::shared_ptr<zm_hash::cache::HashCache> hash_cache;
};

}  // namespace zm_core
