#pragma once

#include <cstdint>
#include <memory>

#include "zm_hash/cache.h"
#include "zm_rt/asio.h"

namespace zm_core {

// Total physical memory in whole MiB for the memory slider; 0 when unknown or
// when the probe failed.
zm_rt::Awaitable<std::uint64_t> system_memory_task();

// Bytes as whole MiB, rounded down.
std::uint64_t memory_mib(std::uint64_t bytes);

// Saves the hash cache (a no-op when nothing changed) and lets go of it.
// Never fails: the cache logs its own write errors.
zm_rt::Awaitable<void> save_hash_cache_task(std::shared_ptr<zm_hash::cache::HashCache> cache);

}  // namespace zm_core
