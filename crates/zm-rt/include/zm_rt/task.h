#pragma once

#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "zm_rt/asio.h"
#include "zm_rt/panic.h"
#include "zm_rt/runtime.h"
#include "zm_rt/task_failure.h"
#include "zm_rt/waiter.h"

namespace zm_rt {

namespace detail {

template <class T>
struct TaskState {
    std::uint64_t id = 0;
    asio::cancellation_signal signal;  // touched only on the task's strand

    std::mutex mutex;  // guards the fields below
    // The task's strand while it runs. Dropped when it ends: a handle may outlive
    // the runtime, and a strand must not outlive its io_context.
    std::optional<asio::strand<Executor>> strand;
    std::optional<std::expected<T, TaskFailure>> result;
    std::shared_ptr<Waiter> waiter;
    bool abort_requested = false;

    void finish(std::expected<T, TaskFailure> outcome) {
        change_and_wake(*this, [&] {
            result = std::move(outcome);
            strand.reset();
        });
    }
};

}  // namespace detail

// Handle of a spawned task. Awaiting `join()` gives its result or why it has none.
// Dropping the handle detaches the task: it runs on to its end.
template <class T>
class JoinHandle {
  public:
    JoinHandle() = default;
    explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

    std::uint64_t id() const { return state_->id; }

    // Asks the task to stop: the operation it awaits is cancelled and the task
    // ends with TaskFailure::Cancelled unless it has already finished.
    void abort() const {
        std::optional<asio::strand<Executor>> strand;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->result || !state_->strand) return;
            state_->abort_requested = true;
            strand = state_->strand;
        }
        asio::post(*strand, [state = state_] { state->signal.emit(asio::cancellation_type::all); });
    }

    bool is_finished() const {
        std::lock_guard lock(state_->mutex);
        return state_->result.has_value();
    }

    // Waits for the task to end. Cancelling the waiting task does not cancel this one.
    Awaitable<std::expected<T, TaskFailure>> join() const {
        auto state = state_;
        const std::error_code ec = co_await wait_until(
            state, [](const detail::TaskState<T>& s) { return s.result.has_value(); });
        if (ec) throw std::system_error(ec);
        // One joiner takes the result; a task's result is delivered once.
        std::expected<T, TaskFailure> result = std::unexpected(TaskFailure::cancelled(state->id));
        {
            std::lock_guard lock(state->mutex);
            result = std::move(*state->result);
        }
        co_return result;
    }

    explicit operator bool() const { return state_ != nullptr; }

  private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts `body` as a task of its own on `ex` (each task runs on its own strand, so
// it never runs on two threads at once). An exception escaping the body is the
// failure "panicked" (and goes to the runtime's panic reporter first); an abort is
// "cancelled".
template <class T>
JoinHandle<T> spawn(Executor ex, Awaitable<T> body) {
    auto state = std::make_shared<detail::TaskState<T>>();
    state->id = next_task_id(ex);
    auto strand = asio::make_strand(ex);
    state->strand = strand;

    auto run = [](std::shared_ptr<detail::TaskState<T>> st, Awaitable<T> b,
                  asio::execution_context* context) -> Awaitable<void> {
        // A runtime that shuts down destroys the suspended coroutine; its joiners
        // then learn that the task was cancelled instead of waiting forever.
        struct FinishOnDestroy {
            std::shared_ptr<detail::TaskState<T>> st;
            bool done = false;
            ~FinishOnDestroy() {
                if (!done) st->finish(std::unexpected(TaskFailure::cancelled(st->id)));
            }
        } guard{st};
        std::expected<T, TaskFailure> outcome = std::unexpected(TaskFailure::cancelled(st->id));
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(b);
                outcome = std::expected<T, TaskFailure>{};
            } else {
                T value = co_await std::move(b);
                outcome = std::expected<T, TaskFailure>(std::move(value));
            }
        } catch (...) {
            bool aborted = false;
            {
                std::lock_guard lock(st->mutex);
                aborted = st->abort_requested;
            }
            if (aborted) {
                outcome = std::unexpected(TaskFailure::cancelled(st->id));
            } else {
                auto failure = TaskFailure::from_exception(st->id, std::current_exception());
                detail::report_panic(*context, failure.message);
                outcome = std::unexpected(std::move(failure));
            }
        }
        guard.done = true;
        st->finish(std::move(outcome));
    };

    auto* context = &asio::query(ex, asio::execution::context);
    asio::co_spawn(strand, run(state, std::move(body), context),
                   asio::bind_cancellation_slot(state->signal.slot(), asio::detached));
    return JoinHandle<T>(state);
}

namespace detail {

template <class>
struct AwaitableValue;
template <class T>
struct AwaitableValue<Awaitable<T>> {
    using type = T;
};

// Awaits the coroutine `make` returns while keeping `make` itself alive.
template <class F, class T = typename AwaitableValue<std::invoke_result_t<F&>>::type>
Awaitable<T> invoke_kept(F make) {
    if constexpr (std::is_void_v<T>) {
        co_await make();
    } else {
        T value = co_await make();
        co_return value;
    }
}

}  // namespace detail

// Starts the coroutine that `make` returns. `make` (a lambda and its captures) is
// kept alive for as long as the task runs: a coroutine lambda's captures live in
// the lambda object, not in the coroutine frame.
template <class F>
requires std::invocable<F&>
auto spawn(Executor ex, F make) {
    using T = typename detail::AwaitableValue<std::invoke_result_t<F&>>::type;
    return spawn<T>(std::move(ex), detail::invoke_kept(std::move(make)));
}

}  // namespace zm_rt
