#pragma once

#include "zm_core/types.h"
#include "zm_game/records.h"

namespace zm_core::launch {

// The interface's Play request as the game start reads it.
zm_game::GameLaunchOptions game_options_of(const LaunchRequest& request);

}  // namespace zm_core::launch
