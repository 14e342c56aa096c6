#pragma once

#include "zm_net/api.h"

namespace zm_core {

// News, changelogs and the installed game version: the launcher API they are
// read from.
struct FeedService {
    zm_net::api::ApiClient api;
};

}  // namespace zm_core
