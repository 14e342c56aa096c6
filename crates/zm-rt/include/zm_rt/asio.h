#pragma once

// The one place that includes standalone Asio for the core: coroutines on, no
// Boost, no deprecated names.
#ifndef ASIO_NO_DEPRECATED
#define ASIO_NO_DEPRECATED
#endif

// Asio names std::nested_exception without including its header, which the
// Mac's C++ library does not bring in through other headers.
#include <exception>
// (kept apart so that sorting cannot move it below Asio)

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

// g++ 12 destroys a lambda or braced aggregate temporary twice when it is created
// in the same full-expression as a co_await; a class temporary made by a
// conditional expression in an argument fares the same. In coroutines, name such
// objects in a statement of their own and pass them on with std::move; the tests
// run under AddressSanitizer to catch a slip.

namespace zm_rt {

using Executor = asio::any_io_executor;

template <class T>
using Awaitable = asio::awaitable<T, Executor>;

}  // namespace zm_rt
