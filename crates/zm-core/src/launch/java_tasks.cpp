/*
 * Runs the system Java detection as a blocking job and awaits its result, for a game start or
 * ahead of one.
 */
#include "java_tasks.h"

#include "zm_rt/blocking.h"

namespace zm_core::launch {

zm_rt::Awaitable<std::optional<std::filesystem::path>> java_detect_task(
    std::shared_ptr<GameService> game) {
    auto detect = [cache = game->java_cache, lookup = game->java_lookup()] {
        return zm_game::java::detect_system_java(*cache, lookup);
    };
    auto found = co_await zm_rt::spawn_blocking(std::move(detect));
    // Two layers are flattened here: a failed job becomes nothing, and a finished job passes on
    // its own optional.
    if (!found) co_return std::nullopt;
    co_return std::move(*found);
}

zm_rt::Awaitable<bool> java_detect_prewarm_task(std::shared_ptr<GameService> game) {
    const auto found = co_await java_detect_task(std::move(game));
    co_return found.has_value();
}

}  // namespace zm_core::launch
