#include "service_commands.h"

#include <utility>

#include "zm_platform/hw.h"
#include "zm_rt/blocking.h"

namespace zm_core {

std::uint64_t memory_mib(std::uint64_t bytes) {
    return bytes >> 20;
}

zm_rt::Awaitable<std::uint64_t> system_memory_task() {
    // Reading the system's memory tables may block; keep it off the workers.
    auto probe = [] { return memory_mib(zm_platform::hw::total_memory()); };
    auto outcome = co_await zm_rt::spawn_blocking(std::move(probe));
    co_return outcome.value_or(0);
}

zm_rt::Awaitable<void> save_hash_cache_task(std::shared_ptr<zm_hash::cache::HashCache> cache) {
    if (cache) cache->save();
    // Let go of the cache as soon as it is saved, not when the frame goes away.
    cache.reset();
    co_return;
}

}  // namespace zm_core
