#pragma once

#include <chrono>

#include "zm_rt/asio.h"

namespace zm_rt {

// Suspends the calling task; cancelling the task ends the sleep with an exception.
inline Awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, duration);
    co_await timer.async_wait(asio::use_awaitable_t<Executor>{});
}

}  // namespace zm_rt
