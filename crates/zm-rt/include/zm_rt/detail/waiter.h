#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "zm_rt/asio.h"

namespace zm_rt::detail {

// One suspended coroutine waiting for an event of one of our primitives. It is
// completed exactly once: by the event (success) or by cancellation of the
// waiting coroutine (operation_aborted). Completion always resumes the
// coroutine through its own executor, never inline on the completing thread.
class Waiter : public std::enable_shared_from_this<Waiter> {
  public:
    template <class Handler>
    static std::shared_ptr<Waiter> make(Handler&& handler) {
        auto w = std::make_shared<Waiter>();
        auto ex = asio::get_associated_executor(handler);
        w->resume_ = [ex, h = std::move(handler)](std::error_code ec) mutable {
            asio::post(ex, [h = std::move(h), ec]() mutable { h(ec); });
        };
        return w;
    }

    // False when the waiter had already been completed.
    bool complete(std::error_code ec = {}) {
        std::move_only_function<void(std::error_code)> resume;
        {
            std::lock_guard lock(mutex_);
            if (!resume_) return false;
            resume = std::move(resume_);
        }
        resume(ec);
        return true;
    }

  private:
    std::mutex mutex_;
    std::move_only_function<void(std::error_code)> resume_;
};

// Suspends the calling coroutine until the waiter it creates is completed.
// `enqueue` registers the waiter with the primitive and returns a function that
// removes it again (true when it was still registered) for cancellation.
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

}  // namespace zm_rt::detail
