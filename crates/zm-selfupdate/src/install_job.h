#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "zm_selfupdate/update_error.h"

namespace zm_selfupdate {

// How long the launcher lets an installation job it has started get going
// before it quits.
inline constexpr std::chrono::milliseconds kQuitAfter{1000};

// The installation job could not be prepared or started.
inline UpdateError install_error(std::string text) {
    return UpdateError(UpdateError::Kind::Install, std::move(text));
}

}  // namespace zm_selfupdate
