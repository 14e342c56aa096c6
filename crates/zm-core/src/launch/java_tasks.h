#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "../game_service.h"
#include "zm_rt/asio.h"

namespace zm_core::launch {

// The system Java detection on the blocking pool: the chosen path, or nothing
// (also when the job itself failed).
zm_rt::Awaitable<std::optional<std::filesystem::path>> java_detect_task(
    std::shared_ptr<GameService> game);

// The same ahead of the game start, to fill the cache: whether a Java was found.
zm_rt::Awaitable<bool> java_detect_prewarm_task(std::shared_ptr<GameService> game);

}  // namespace zm_core::launch
