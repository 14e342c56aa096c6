#pragma once

#include "zm_selfupdate/types.h"

namespace zm_core {

// What the start-up's self-update step needs beyond the deployment.
struct SelfUpdateService {
    // false: a development build that skips the self-update.
    bool auto_update = true;
    // Where the update finds this launcher and its tools.
    zm_selfupdate::UpdateEnvironment environment;
};

}  // namespace zm_core
