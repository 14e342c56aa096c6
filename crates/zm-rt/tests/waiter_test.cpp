/*
 * Checks two ways out of a wait: completion from another thread and abort of the waiting task.
 * Slot parks the task's waiter under a mutex and returns a remover to suspend. The completing side
 * and the remover both take the waiter by exchange under that mutex, so one of them gets it and
 * the other finds null.
 */
#include "zm_rt/waiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_runtime.h"
#include "zm_rt/block_on.h"
#include "zm_rt/sleep.h"
#include "zm_rt/task.h"

namespace zm_rt {
namespace {

using namespace std::chrono_literals;

// A one-slot event: a task waits, another thread completes it.
struct Slot {
    std::mutex mutex;
    std::shared_ptr<Waiter> waiter;
    // Atomic because the tests read it without taking the mutex.
    std::atomic<bool> removed{false};

    Awaitable<std::error_code> wait() {
        auto enqueue = [this](std::shared_ptr<Waiter> w) {
            std::lock_guard lock(mutex);
            waiter = std::move(w);
            return [this] {
                std::lock_guard inner(mutex);
                removed = true;
                // True when the waiter was still in the slot, false when take_when_armed got there
                // first.
                return std::exchange(waiter, nullptr) != nullptr;
            };
        };
        co_return co_await suspend(std::move(enqueue));
    }

    bool armed() {
        std::lock_guard lock(mutex);
        return waiter != nullptr;
    }

    // Sleeps the calling thread between tries, so it suits a plain thread; a coroutine polls
    // armed() and awaits its sleep, leaving its worker free.
    std::shared_ptr<Waiter> take_when_armed() {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (waiter) return std::exchange(waiter, nullptr);
            }
            std::this_thread::sleep_for(1ms);
        }
    }
};

using tests::make_runtime;

TEST(WaiterTest, CompletesOnceAndResumesOnTheWaitersOwnThread) {
    auto rt = make_runtime();
    Slot slot;
    const auto completing_thread = std::this_thread::get_id();
    auto handle = spawn(rt->executor(), [&]() -> Awaitable<std::thread::id> {
        const std::error_code ec = co_await slot.wait();
        EXPECT_FALSE(ec);
        co_return std::this_thread::get_id();
    });
    auto waiter = slot.take_when_armed();
    EXPECT_TRUE(waiter->complete());
    EXPECT_FALSE(waiter->complete()) << "a waiter completes once";
    // The remover belongs to the abort path; completing the waiter does not run it.
    EXPECT_FALSE(slot.removed);
    auto resumed_on = block_on(rt->executor(), [&]() -> Awaitable<std::thread::id> {
        auto joined = co_await handle.join();
        co_return joined.value();
    });
    ASSERT_TRUE(resumed_on);
    EXPECT_NE(*resumed_on, completing_thread) << "never resumed inline by the completer";
}

TEST(WaiterTest, AbortingTheWaitingTaskRemovesItsWaiter) {
    auto rt = make_runtime();
    Slot slot;
    auto outcome = block_on(rt->executor(), [&]() -> Awaitable<std::expected<void, TaskFailure>> {
        auto ex = co_await asio::this_coro::executor;
        auto waiting = spawn(ex, [&]() -> Awaitable<void> {
            const std::error_code ec = co_await slot.wait();
            if (ec) throw std::system_error(ec);
        });
        while (!slot.armed()) co_await sleep_for(1ms);
        // The slot has to be armed before this. A task stopped before it queued its waiter would
        // have nothing to remove, and removed would stay false.
        waiting.abort();
        co_return co_await waiting.join();
    });
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_TRUE(outcome->error().is_cancelled());
    EXPECT_TRUE(slot.removed);
}

}  // namespace
}  // namespace zm_rt
