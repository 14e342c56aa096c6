#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "zm_rt/future.h"
#include "zm_rt/unique_function.h"
#include "zm_ui/draw/time.h"

namespace zm_ui {

template <class T>
class Task;

namespace detail {

template <class T>
struct TaskResult {
    std::optional<T> value;
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

template <>
struct TaskResult<void> {
    void return_void() {}
};

template <class T>
struct TaskPromise : TaskResult<T> {
    std::coroutine_handle<> continuation;

    Task<T> get_return_object() noexcept;
    // Runs at once up to its first wait: spawning is starting.
    std::suspend_never initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<TaskPromise> h) noexcept {
            auto next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    // The shell's code reports failures as values; an escaping exception is a bug.
    void unhandled_exception() noexcept { std::terminate(); }
};

}  // namespace detail

// A foreground task: a coroutine that runs on the main thread. The handle owns
// it: destroying the handle (or assigning a new task to it) cancels the task at
// its current wait, and whatever it waited for is dropped when it arrives.
template <class T = void>
class [[nodiscard]] Task {
  public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            // The older task goes after the new one is in place.
            Task dropped(std::move(*this));
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Task() { reset(); }

    // Cancels the task (if it has not finished) and empties the handle.
    void reset() {
        if (handle_) std::exchange(handle_, {}).destroy();
    }

    explicit operator bool() const { return static_cast<bool>(handle_); }
    bool done() const { return handle_ && handle_.done(); }

    // The value of a finished task.
    const std::optional<T>& result() const requires(!std::is_void_v<T>) {
        return handle_.promise().value;
    }

    // Awaiting a task from another task: the outer one resumes when it ends.
    // Cancelling the outer task cancels the awaited one with it.
    auto operator co_await() && {
        struct Awaiter {
            Task task;
            bool await_ready() const noexcept { return task.done(); }
            void await_suspend(std::coroutine_handle<> outer) noexcept {
                task.handle_.promise().continuation = outer;
            }
            T await_resume() {
                if constexpr (!std::is_void_v<T>) return std::move(*task.handle_.promise().value);
            }
        };
        return Awaiter{std::move(*this)};
    }

  private:
    Handle handle_;
};

template <class T>
Task<T> detail::TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(Task<T>::Handle::from_promise(*this));
}

// Awaits a core future; the task resumes on the main thread with its value.
template <class T>
class FutureAwaiter {
  public:
    FutureAwaiter(zm_rt::Poster poster, zm_rt::Future<T> future)
        : poster_(std::move(poster)), future_(std::move(future)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        slot_->handle = handle;
        future_.then(std::move(poster_), [weak = std::weak_ptr(slot_)](T value) mutable {
            // The slot lives in the task's frame: gone means cancelled.
            auto slot = weak.lock();
            if (!slot) return;
            slot->value.emplace(std::move(value));
            slot->handle.resume();
        });
    }
    T await_resume() { return std::move(*slot_->value); }

  private:
    struct Slot {
        std::coroutine_handle<> handle;
        std::optional<T> value;
    };
    zm_rt::Poster poster_;
    zm_rt::Future<T> future_;
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

// Awaits a future for at most `limit`: the value, or nothing when time ran out
// first. A value that is ready when the limit falls due still wins.
template <class T>
class FutureWithinAwaiter {
  public:
    FutureWithinAwaiter(zm_rt::Poster poster, zm_rt::Future<T> future, draw::TimeSource& time,
                        std::chrono::nanoseconds limit)
        : poster_(std::move(poster)), future_(std::move(future)), time_(time), limit_(limit) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        slot_->handle = handle;
        // Set on the completing thread before the value is posted: a value on its
        // way to the main thread beats a limit that falls due meanwhile.
        auto arrived = std::make_shared<std::atomic<bool>>(false);
        auto poster = [arrived, post = std::move(poster_)](zm_rt::UniqueFunction<void()> work) {
            arrived->store(true);
            post(std::move(work));
        };
        future_.then(std::move(poster), [weak = std::weak_ptr(slot_)](T value) mutable {
            auto slot = weak.lock();
            if (!slot || slot->resumed) return;
            slot->resumed = true;
            slot->value.emplace(std::move(value));
            slot->handle.resume();
        });
        timer_ = time_.call_at(time_.now() + limit_, [weak = std::weak_ptr(slot_), arrived] {
            auto slot = weak.lock();
            if (!slot || slot->resumed || arrived->load()) return;
            slot->resumed = true;
            slot->handle.resume();
        });
    }
    std::optional<T> await_resume() {
        timer_.reset();
        return std::move(slot_->value);
    }

  private:
    struct Slot {
        std::coroutine_handle<> handle;
        std::optional<T> value;
        bool resumed = false;
    };
    zm_rt::Poster poster_;
    zm_rt::Future<T> future_;
    draw::TimeSource& time_;
    std::chrono::nanoseconds limit_;
    draw::TimerHandle timer_;
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

// Waits on the interface's time source (a virtual clock in tests).
class SleepAwaiter {
  public:
    SleepAwaiter(draw::TimeSource& time, std::chrono::nanoseconds delay)
        : time_(time), delay_(std::max(delay, std::chrono::nanoseconds::zero())) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        timer_ = time_.call_at(time_.now() + delay_, [handle] { handle.resume(); });
    }
    void await_resume() noexcept {}

  private:
    draw::TimeSource& time_;
    std::chrono::nanoseconds delay_;
    draw::TimerHandle timer_;  // in the task's frame: cancelling the task stops it
};

// Awaits a callback-style operation on the main thread: `start` receives a
// one-shot `done` to call with the value (at once or later). A `done` called
// after the task was cancelled does nothing. Keep it in a named variable:
// g++ 12 destroys a capturing lambda written inside a co_await expression twice.
template <class T>
class CallbackAwaiter {
  public:
    using Done = zm_rt::UniqueFunction<void(T)>;

    explicit CallbackAwaiter(zm_rt::UniqueFunction<void(Done)> start) : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        slot_->handle = handle;
        start_([weak = std::weak_ptr(slot_)](T value) mutable {
            auto slot = weak.lock();
            if (!slot || slot->value) return;
            slot->value.emplace(std::move(value));
            if (slot->suspended) slot->handle.resume();
        });
        if (slot_->value) return false;  // answered at once: no suspension
        slot_->suspended = true;
        return true;
    }
    T await_resume() { return std::move(*slot_->value); }

  private:
    struct Slot {
        std::coroutine_handle<> handle;
        std::optional<T> value;
        bool suspended = false;
    };
    zm_rt::UniqueFunction<void(Done)> start_;
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

}  // namespace zm_ui
