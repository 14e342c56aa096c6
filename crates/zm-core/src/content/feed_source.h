#pragma once

#include <chrono>

#include "zm_net/api.h"

namespace zm_core::content {

// Every request of the feeds has this limit.
inline constexpr std::chrono::seconds kFeedRequestTimeout{5};

// Where news and changelogs are read from, and how long a request may take.
struct FeedSource {
    zm_net::api::ApiClient api;
    std::chrono::steady_clock::duration request_timeout = kFeedRequestTimeout;
};

}  // namespace zm_core::content
