// Stopping the runtime leaves no suspended coroutine behind, whatever each task
// was waiting for and whoever holds what it waits on.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "test_runtime.h"
#include "zm_rt/blocking.h"
#include "zm_rt/cancel.h"
#include "zm_rt/runtime.h"
#include "zm_rt/semaphore.h"
#include "zm_rt/sleep.h"
#include "zm_rt/task.h"
#include "zm_rt/waiter.h"

namespace zm_rt {
namespace {

using namespace std::chrono_literals;

// Lives in a task's coroutine frame: tells whether the frame was destroyed and
// whether the task ever got past its wait.
struct FrameProbe {
    std::atomic<bool> suspended{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> resumed{false};

    struct Guard {
        std::shared_ptr<FrameProbe> probe;
        ~Guard() { probe->destroyed = true; }
    };
};

// Something a task owns that in turn holds the task's waiter: a cycle only
// shutting the runtime down can break.
struct SelfHeld {
    std::mutex mutex;
    std::shared_ptr<Waiter> waiter;
};

using Wait = std::function<Awaitable<void>(std::shared_ptr<FrameProbe>)>;

Awaitable<void> probed_task(std::shared_ptr<FrameProbe> probe, Wait wait) {
    FrameProbe::Guard guard{probe};
    co_await wait(probe);
    probe->resumed = true;
}

using tests::make_runtime;

void wait_until(const std::atomic<bool>& flag) {
    while (!flag) std::this_thread::sleep_for(1ms);
}

TEST(RuntimeShutdownTest, DestroysEveryTaskSuspendedWhenItStops) {
    struct Case {
        const char* name;
        Wait wait;
    };
    const Case cases[] = {
        {"a timer",
         [](std::shared_ptr<FrameProbe> probe) -> Awaitable<void> {
             probe->suspended = true;
             co_await sleep_for(1h);
         }},
        {"a waiter held by the task itself",
         [](std::shared_ptr<FrameProbe> probe) -> Awaitable<void> {
             auto held = std::make_shared<SelfHeld>();
             auto enqueue = [held](std::shared_ptr<Waiter> w) {
                 std::lock_guard lock(held->mutex);
                 held->waiter = std::move(w);
                 return [] { return false; };
             };
             probe->suspended = true;
             co_await suspend(std::move(enqueue));
         }},
        {"a cancellation token the task owns",
         [](std::shared_ptr<FrameProbe> probe) -> Awaitable<void> {
             CancellationToken token;
             probe->suspended = true;
             co_await token.cancelled();
         }},
        {"a semaphore the task owns",
         [](std::shared_ptr<FrameProbe> probe) -> Awaitable<void> {
             auto sem = std::make_shared<Semaphore>(0);
             probe->suspended = true;
             auto permit = co_await sem->acquire();
         }},
        {"a task that never ends",
         [](std::shared_ptr<FrameProbe> probe) -> Awaitable<void> {
             auto ex = co_await asio::this_coro::executor;
             auto forever = spawn(ex, sleep_for(1h));
             probe->suspended = true;
             co_await forever.join();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rt = make_runtime();
        auto probe = std::make_shared<FrameProbe>();
        auto handle = spawn(rt->executor(), probed_task(probe, c.wait));
        wait_until(probe->suspended);
        rt->shutdown();
        EXPECT_TRUE(probe->destroyed) << "the frame outlived the runtime's stop";
        EXPECT_FALSE(probe->resumed);
        EXPECT_TRUE(handle.is_finished());
        EXPECT_EQ(probe.use_count(), 1) << "something still holds the frame's state";
    }
}

TEST(RuntimeShutdownTest, DestroysATaskWhoseBlockingJobEndsAfterTheStop) {
    auto rt = make_runtime();
    auto probe = std::make_shared<FrameProbe>();
    auto* io = &rt->io_context();
    Wait wait = [io](std::shared_ptr<FrameProbe> p) -> Awaitable<void> {
        // The job ends only once the workers have been told to stop, so its
        // result arrives at a runtime that will never resume the task.
        auto job = [io, p] {
            p->suspended = true;
            while (!io->stopped()) std::this_thread::sleep_for(1ms);
            return 1;
        };
        auto result = co_await spawn_blocking(std::move(job));
        (void)result;
    };
    auto handle = spawn(rt->executor(), probed_task(probe, std::move(wait)));
    wait_until(probe->suspended);
    rt->shutdown();
    EXPECT_TRUE(probe->destroyed);
    EXPECT_FALSE(probe->resumed);
    EXPECT_TRUE(handle.is_finished());
}

TEST(RuntimeShutdownTest, AWaiterCompletedAfterTheStopDestroysItsTask) {
    // A thread outside the runtime completes a waiter after the stop: the task is
    // already gone and nothing is resumed.
    auto rt = make_runtime();
    auto probe = std::make_shared<FrameProbe>();
    auto held = std::make_shared<SelfHeld>();
    Wait wait = [held](std::shared_ptr<FrameProbe> p) -> Awaitable<void> {
        auto enqueue = [held](std::shared_ptr<Waiter> w) {
            std::lock_guard lock(held->mutex);
            held->waiter = std::move(w);
            return [] { return false; };
        };
        p->suspended = true;
        co_await suspend(std::move(enqueue));
    };
    spawn(rt->executor(), probed_task(probe, std::move(wait)));
    wait_until(probe->suspended);
    rt->shutdown();
    EXPECT_TRUE(probe->destroyed);
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(held->mutex);
        waiter = held->waiter;
    }
    ASSERT_TRUE(waiter);
    EXPECT_FALSE(waiter->complete()) << "the stop abandoned the waiter";
    EXPECT_FALSE(probe->resumed);
}

}  // namespace
}  // namespace zm_rt
