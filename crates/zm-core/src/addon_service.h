#pragma once

#include "zm_addons/service.h"

namespace zm_core {

// Add-ons: the launcher API they are listed by, the launcher directory that
// keeps their state, the digests they are checked with, the game-running
// check, and the lock that orders the listing, installs, removals and the
// sync's reconcile.
using AddonService = zm_addons::AddonService;

}  // namespace zm_core
