#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zm_rt/asio.h"
#include "zm_rt/unique_function.h"

namespace zm_rt {

class Waiter;

namespace detail {

// The waiters of one execution context that are still pending.
struct WaiterList {
    std::mutex mutex;  // guards the fields below
    std::unordered_map<const Waiter*, std::weak_ptr<Waiter>> pending;
};

// Keeps the context's pending waiters so that shutting the context down can drop
// them: a waiter is often held by an object the suspended coroutine itself owns,
// and such a cycle would otherwise keep the coroutine alive for ever.
class WaiterRegistry : public asio::execution_context::service {
  public:
    using key_type = WaiterRegistry;
    static inline asio::execution_context::id id;

    explicit WaiterRegistry(asio::execution_context& owner);
    ~WaiterRegistry() override;

    // Drops the handler of every pending waiter; their coroutines are destroyed
    // without being resumed. Idempotent.
    void shutdown() override;

    const std::shared_ptr<WaiterList>& list() const { return list_; }

  private:
    std::shared_ptr<WaiterList> list_ = std::make_shared<WaiterList>();
};

}  // namespace detail

// One suspended coroutine waiting for an event of a primitive (a semaphore, a
// transfer, a task's end). It is completed at most once: by the event (success)
// or by cancellation of the waiting coroutine (operation_aborted); completion
// resumes the coroutine through its own executor, never inline on the
// completing thread. When the runtime stops first, the waiter is abandoned: the
// coroutine is destroyed, wherever the waiter itself is still held.
class Waiter : public std::enable_shared_from_this<Waiter> {
    struct Private {};

  public:
    explicit Waiter(Private) {}
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    template <class Handler>
    static std::shared_ptr<Waiter> make(Handler&& handler) {
        auto ex = asio::get_associated_executor(handler);
        auto w = std::make_shared<Waiter>(Private{});
        // Deferred, not posted: a worker that completes the waiter runs the
        // resumption after its current handler instead of waking another worker
        // for it; from any other thread it is an ordinary post.
        w->resume_ = [ex, h = std::forward<Handler>(handler)](std::error_code ec) mutable {
            asio::defer(ex, [h = std::move(h), ec]() mutable { h(ec); });
        };
        w->track(asio::query(ex, asio::execution::context));
        return w;
    }

    // False when the waiter had already been completed or abandoned.
    bool complete(std::error_code ec = {});

    // Drops the waiting coroutine without resuming it.
    void abandon();

  private:
    void track(asio::execution_context& context);
    zm_rt::UniqueFunction<void(std::error_code)> take();

    std::mutex mutex_;  // guards resume_
    zm_rt::UniqueFunction<void(std::error_code)> resume_;
    std::shared_ptr<detail::WaiterList> list_;  // set once by make()
};

// Suspends the calling coroutine until the waiter it creates is completed, and
// gives the completion's error code. `enqueue(std::shared_ptr<Waiter>)` registers
// the waiter with the primitive and returns a function that removes it again
// (true when it was still registered), called when the waiting coroutine is
// cancelled.
template <class Enqueue>
Awaitable<std::error_code> suspend(Enqueue enqueue) {
    constexpr auto token = asio::experimental::as_tuple(asio::use_awaitable_t<Executor>{});
    auto initiation = [enqueue = std::move(enqueue)](auto handler) mutable {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto waiter = Waiter::make(std::move(handler));
        auto remove = enqueue(waiter);
        if (slot.is_connected()) {
            slot.assign([waiter, remove = std::move(remove)](asio::cancellation_type) mutable {
                if (remove()) waiter->complete(asio::error::operation_aborted);
            });
        }
    };
    auto [ec] = co_await asio::async_initiate<decltype(token), void(std::error_code)>(
        std::move(initiation), token);
    co_return ec;
}

// Suspends the calling coroutine until `ready(*state)` holds, for a state that
// lets one coroutine wait on what another thread does (a task's end, a
// process's exit, the next finished item): `state->mutex` guards
// `state->waiter` and everything `ready` reads. The other side changes the
// state through `change_and_wake`.
template <class State, class Ready>
Awaitable<std::error_code> wait_until(std::shared_ptr<State> state, Ready ready) {
    auto enqueue = [state, ready = std::move(ready)](std::shared_ptr<Waiter> w) {
        bool now = false;
        {
            std::lock_guard lock(state->mutex);
            now = ready(std::as_const(*state));
            if (!now) state->waiter = w;
        }
        if (now) w->complete();
        return [state, w] {
            std::lock_guard lock(state->mutex);
            if (state->waiter != w) return false;
            state->waiter.reset();
            return true;
        };
    };
    co_return co_await suspend(std::move(enqueue));
}

// Changes a state under its mutex, then resumes the coroutine waiting on it, if
// any, outside the lock.
template <class State, class Change>
void change_and_wake(State& state, Change change) {
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(state.mutex);
        change();
        waiter = std::move(state.waiter);
    }
    if (waiter) waiter->complete();
}

}  // namespace zm_rt
