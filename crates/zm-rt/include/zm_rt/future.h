#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "zm_rt/unique_function.h"

namespace zm_rt {

// Where a continuation runs: the caller decides (the interface posts to its main
// thread; tests may run it inline).
using Poster = std::function<void(zm_rt::UniqueFunction<void()>)>;

namespace detail {

template <class T>
struct FutureState {
    std::mutex mutex;
    std::optional<T> value;
    Poster poster;
    zm_rt::UniqueFunction<void(T)> continuation;

    void deliver_locked(std::unique_lock<std::mutex>& lock) {
        if (!value || !continuation) return;
        auto run = [c = std::move(continuation), v = std::move(*value)]() mutable {
            c(std::move(v));
        };
        value.reset();
        auto post = poster;
        lock.unlock();
        post(std::move(run));
    }
};

}  // namespace detail

template <class T>
class Promise;

// The result of a command, handed from the core to the interface: one value, one
// continuation. Dropping the future detaches the work behind it.
template <class T>
class Future {
  public:
    Future() = default;

    // Runs `continuation` with the value through `poster` once it is there.
    void then(Poster poster, zm_rt::UniqueFunction<void(T)> continuation) {
        std::unique_lock lock(state_->mutex);
        state_->poster = std::move(poster);
        state_->continuation = std::move(continuation);
        state_->deliver_locked(lock);
    }

    bool is_ready() const {
        std::lock_guard lock(state_->mutex);
        return state_->value.has_value();
    }

    explicit operator bool() const { return state_ != nullptr; }

  private:
    friend class Promise<T>;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
class Promise {
  public:
    Promise() : state_(std::make_shared<detail::FutureState<T>>()) {}

    Future<T> future() const { return Future<T>(state_); }

    void set_value(T value) const {
        std::unique_lock lock(state_->mutex);
        state_->value = std::move(value);
        state_->deliver_locked(lock);
    }

  private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

// A future that is ready at once (operations that answer without a task).
template <class T>
Future<T> ready_future(T value) {
    Promise<T> promise;
    promise.set_value(std::move(value));
    return promise.future();
}

}  // namespace zm_rt
