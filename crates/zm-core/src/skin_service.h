#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "zm_core/types.h"
#include "zm_net/http.h"

namespace zm_core {

// Skin lookups: the non-redirecting client and the heads looked up so far.
struct SkinService {
    zm_net::http::Client raw;
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();  // guards cache
    std::shared_ptr<std::map<std::string, SkinHead>> cache =
        std::make_shared<std::map<std::string, SkinHead>>();
};

}  // namespace zm_core
