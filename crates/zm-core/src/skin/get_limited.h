#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "zm_net/http.h"
#include "zm_rt/asio.h"

namespace zm_core::skin {

// The bounds of one vendor request.
struct Limits {
    std::chrono::steady_clock::duration head;  // until the response head
    std::chrono::steady_clock::duration body;  // for the whole body, from the head
    std::size_t max_bytes;                     // a body of exactly this many is fine
};

inline constexpr Limits kProfileLimits{std::chrono::seconds(5), std::chrono::seconds(5), 65536};
inline constexpr Limits kSessionLimits{std::chrono::seconds(5), std::chrono::seconds(5), 262144};
inline constexpr Limits kSkinImageLimits{std::chrono::seconds(5), std::chrono::seconds(15),
                                         2097152};

// One GET: the body of a 200 answer within the limits, else nothing.
zm_rt::Awaitable<std::optional<std::string>> get_limited(const zm_net::http::Client& client,
                                                         std::string url, Limits limits);

}  // namespace zm_core::skin
