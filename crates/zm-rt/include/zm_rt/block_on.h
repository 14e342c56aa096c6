#pragma once

#include <future>

#include "zm_rt/task.h"

namespace zm_rt {

namespace detail {

template <class T>
Awaitable<void> join_into(JoinHandle<T> handle, std::promise<std::expected<T, TaskFailure>>* done) {
    auto joined = co_await handle.join();
    done->set_value(std::move(joined));
}

}  // namespace detail

// Runs `body` as a task and blocks the calling thread (never a runtime thread)
// until it has ended.
template <class T>
std::expected<T, TaskFailure> block_on(Executor ex, Awaitable<T> body) {
    auto handle = spawn(ex, std::move(body));
    std::promise<std::expected<T, TaskFailure>> done;
    auto result = done.get_future();
    spawn(ex, detail::join_into(handle, &done));
    return result.get();
}

// The same for a callable returning the coroutine; it stays alive meanwhile.
template <class F>
requires std::invocable<F&>
auto block_on(Executor ex, F make) {
    using T = typename detail::AwaitableValue<std::invoke_result_t<F&>>::type;
    return block_on<T>(std::move(ex), detail::invoke_kept(std::move(make)));
}

}  // namespace zm_rt
