/*
 * Limits how many coroutines hold a permit at once and serves waiters in arrival order. acquire()
 * takes a permit from the count or queues a Waiter; giving a Permit back passes it straight to the
 * next waiter, or raises the count when none is queued. Permits and suspended acquires share
 * ownership of the state, so it can outlive the Semaphore.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "zm_rt/asio.h"
#include "zm_rt/waiter.h"

namespace zm_rt {

struct SemaphoreState {
    explicit SemaphoreState(std::size_t n) : permits(n) {}

    // Hands the permit to the first waiter, or back to the pool.
    void release_one() {
        std::shared_ptr<Waiter> next;
        {
            std::lock_guard lock(mutex);
            while (!waiters.empty() && !next) {
                next = std::move(waiters.front());
                waiters.pop_front();
            }
            // The count grows only when nobody takes the permit: with 0 permits and one waiter
            // queued, a release wakes that waiter and the count stays 0.
            if (!next) ++permits;
        }
        // A waiter already completed or abandoned cannot use the permit, so the hand-over starts
        // again. The lock must be released by now, since the nested call takes it too.
        if (next && !next->complete()) release_one();
    }

    std::mutex mutex;
    std::size_t permits;
    std::deque<std::shared_ptr<Waiter>> waiters;
};

// An asynchronous counting semaphore with FIFO hand-over. Waiting holds no thread;
// a cancelled waiter leaves the queue without taking a permit.
class Semaphore {
  public:
    explicit Semaphore(std::size_t permits) : state_(std::make_shared<SemaphoreState>(permits)) {}

    // Returns the permit when destroyed.
    class Permit {
      public:
        Permit() = default;
        Permit(Permit&& other) noexcept : sem_(std::exchange(other.sem_, nullptr)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                release();
                sem_ = std::exchange(other.sem_, nullptr);
            }
            return *this;
        }
        ~Permit() { release(); }
        void release() {
            // Clearing sem_ first makes a second release(), or the destructor after it, do
            // nothing.
            if (sem_) std::exchange(sem_, nullptr)->release_one();
        }

      private:
        friend class Semaphore;
        explicit Permit(std::shared_ptr<SemaphoreState> sem);
        std::shared_ptr<SemaphoreState> sem_;
    };

    Awaitable<Permit> acquire();
    std::size_t available() const;

  private:
    std::shared_ptr<SemaphoreState> state_;
};

inline Semaphore::Permit::Permit(std::shared_ptr<SemaphoreState> sem) : sem_(std::move(sem)) {}

inline Awaitable<Semaphore::Permit> Semaphore::acquire() {
    auto state = state_;
    auto enqueue = [state](std::shared_ptr<Waiter> w) {
        bool granted = false;
        {
            std::lock_guard lock(state->mutex);
            if (state->permits > 0 && state->waiters.empty()) {
                --state->permits;
                granted = true;
            } else {
                state->waiters.push_back(w);
            }
        }
        if (granted) w->complete();
        return [state, w] {
            std::lock_guard lock(state->mutex);
            auto it = std::find(state->waiters.begin(), state->waiters.end(), w);
            // The waiter was already granted a permit, so suspend() must not complete it as
            // aborted.
            if (it == state->waiters.end()) return false;
            state->waiters.erase(it);
            return true;
        };
    };
    const std::error_code ec = co_await suspend(std::move(enqueue));
    if (ec) throw std::system_error(ec);
    co_return Permit(state);
}

inline std::size_t Semaphore::available() const {
    std::lock_guard lock(state_->mutex);
    return state_->permits;
}

}  // namespace zm_rt
