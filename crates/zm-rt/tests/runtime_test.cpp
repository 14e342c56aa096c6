/*
 * Exercises the runtime with real threads: thread names, the limits of the blocking pool and its
 * serial lane, failures and aborts, the panic reporter, and what shutdown does with running,
 * queued and suspended work. Latches hold jobs in place where a test needs a known number running.
 * The shutdown tests must first see their jobs running, then arm ShutdownBegun, then stop the
 * runtime; otherwise the signalling job might find a free thread.
 */
#include "zm_rt/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <numeric>
#include <thread>

#include "test_runtime.h"
#include "zm_rt/block_on.h"
#include "zm_rt/blocking.h"
#include "zm_rt/sleep.h"
#include "zm_rt/task.h"

namespace zm_rt {
namespace {

using namespace std::chrono_literals;

std::string current_thread_name() {
    // Linux limits a thread name to 16 bytes with its terminator, so this is ample; the zero fill
    // leaves an empty string if the call fails.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

using tests::make_runtime;

// Tells jobs that the pool's shutdown has begun. The pool's threads that the
// test's own jobs do not hold are held here, so that a job queued behind them
// can only be dropped by the shutdown, and that drop opens `begun`. Lives as
// long as the jobs that wait for it.
class ShutdownBegun {
  public:
    // `held`: pool threads whose jobs wait for `begun` already.
    explicit ShutdownBegun(std::ptrdiff_t held)
        : others_(static_cast<std::ptrdiff_t>(RuntimeOptions{}.blocking_threads) - held),
          others_held_(others_) {}

    // Returns once the remaining threads are occupied. With eight pool threads and `held` at 1,
    // seven holding jobs go in; at 8 none do, the latch starts at zero and its wait returns at
    // once. The jobs counted in `held` must be running already.
    void arm(BlockingPool& pool) {
        for (std::ptrdiff_t i = 0; i < others_; ++i) {
            pool.submit([this](bool run) {
                // A false `run` means the pool drops the job, which then must neither count as a
                // held thread nor wait.
                if (!run) return;
                others_held_.count_down();
                begun.wait();
            });
        }
        others_held_.wait();
        pool.submit([this](bool run) {
            EXPECT_FALSE(run) << "a queued job ran";
            // Counted down even if the job did run, so a pool that wrongly runs it fails the check
            // above instead of hanging the test.
            begun.count_down();
        });
    }

    std::latch begun{1};

  private:
    // Must stay declared before `others_held_`, whose initialiser reads it.
    const std::ptrdiff_t others_;
    std::latch others_held_;
};

TEST(RuntimeTest, TasksAndBlockingJobsRunOnThreadsNamedZmIo) {
    auto rt = make_runtime();
    auto names = block_on(rt->executor(), []() -> Awaitable<std::pair<std::string, std::string>> {
        const std::string worker = current_thread_name();
        const auto worker_id = std::this_thread::get_id();
        auto blocking = co_await spawn_blocking([worker_id] {
            // Workers and pool threads share one name, so the name alone could not show that the
            // job left the worker.
            EXPECT_NE(std::this_thread::get_id(), worker_id);
            return current_thread_name();
        });
        co_return std::pair{worker, blocking.value()};
    });
    ASSERT_TRUE(names);
    EXPECT_EQ(names->first, "zm-io");
    EXPECT_EQ(names->second, "zm-io");
}

TEST(RuntimeTest, BlockingPoolRunsAtMostEightJobsAtOnce) {
    auto rt = make_runtime();
    std::atomic<int> running{0}, peak{0}, arrivals{0};
    std::latch eight_running(8);
    auto result = block_on(rt->executor(), [&]() -> Awaitable<void> {
        std::vector<JoinHandle<void>> jobs;
        for (int i = 0; i < 20; ++i) {
            auto ex = co_await asio::this_coro::executor;
            jobs.push_back(spawn(ex, [&]() -> Awaitable<void> {
                auto r = co_await spawn_blocking([&] {
                    // Counted before the latch and taken back after it, so when the latch opens
                    // all eight are in `running` and the peak is at least 8. A ninth job
                    // overlapping them could push it higher.
                    const int now = ++running;
                    int seen = peak.load();
                    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                    }
                    // The first eight hold their threads until all eight run
                    // together, so the figure does not depend on how fast threads
                    // start.
                    if (arrivals.fetch_add(1) < 8) eight_running.arrive_and_wait();
                    --running;
                });
                EXPECT_TRUE(r);
            }));
        }
        // The tasks refer to locals of this test, so each one is joined before the body returns.
        for (auto& j : jobs) {
            auto joined = co_await j.join();
            EXPECT_TRUE(joined);
        }
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(peak.load(), 8);
}

TEST(RuntimeTest, ExceptionsBecomePanicsWithTheTaskId) {
    auto rt = make_runtime();
    auto task = block_on(rt->executor(), []() -> Awaitable<int> {
        throw std::runtime_error("boom");
        // Not reached, but it makes the lambda a coroutine, so the exception belongs to the task
        // instead of leaving the call directly.
        co_return 1;
    });
    ASSERT_FALSE(task);
    EXPECT_EQ(task.error().kind, TaskFailure::Kind::Panicked);
    EXPECT_EQ(task.error().display(),
              "task " + std::to_string(task.error().task_id) + " panicked with message \"boom\"");

    auto blocking = block_on(rt->executor(), []() -> Awaitable<std::expected<int, TaskFailure>> {
        co_return co_await spawn_blocking([]() -> int { throw std::logic_error("bad"); });
    });
    // The outer result is the task of block_on, the inner one the blocking job. A job that throws
    // fails only the inner one, because its exception comes back as a value.
    ASSERT_TRUE(blocking);
    ASSERT_FALSE(*blocking);
    EXPECT_EQ(blocking->error().message, "bad");
}

TEST(RuntimeTest, AbortEndsATaskBlockedOnATimer) {
    auto rt = make_runtime();
    auto outcome = block_on(rt->executor(), []() -> Awaitable<std::expected<void, TaskFailure>> {
        auto ex = co_await asio::this_coro::executor;
        auto sleeper = spawn(ex, sleep_for(1h));
        // Gives the sleeper time to reach its timer, so the abort meets a suspended task and not
        // one that has yet to start.
        co_await sleep_for(10ms);
        sleeper.abort();
        co_return co_await sleeper.join();
    });
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_TRUE(outcome->error().is_cancelled());
}

TEST(RuntimeTest, SerialLaneJobsRunOneAtATimeInOrderAndQueuedOnesGoAtShutdown) {
    auto rt = make_runtime();
    auto& pool = asio::use_service<BlockingPool>(rt->io_context());
    std::mutex order_mutex;
    std::vector<int> order;
    std::atomic<int> running{0}, peak{0}, done{0};
    for (int i = 0; i < 12; ++i) {
        // `i` is copied because the job runs later on another thread, when the loop variable has
        // moved on or is gone.
        pool.submit_serial([&, i](bool run) {
            EXPECT_TRUE(run);
            const int now = ++running;
            peak = std::max(peak.load(), now);
            // Keeps each job in the counted section long enough for an overlap to show in the
            // peak.
            std::this_thread::sleep_for(2ms);
            {
                std::lock_guard lock(order_mutex);
                order.push_back(i);
            }
            --running;
            // Comes last, so once the test reads 12 every push to `order` has been made and the
            // vector can be read without the lock.
            ++done;
        });
    }
    while (done < 12) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(peak.load(), 1);
    std::vector<int> expected(12);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);

    // The first lane job holds the lane (one pool thread) until the shutdown has begun.
    std::atomic<int> started{0};
    std::latch first_started(1);
    ShutdownBegun shutdown(1);
    for (int i = 0; i < 5; ++i) {
        spawn(rt->executor(), [&]() -> Awaitable<void> {
            co_await spawn_blocking<Lane::Serial>([&] {
                // Only the first job counts down, since a latch must not go below zero.
                if (++started == 1) first_started.count_down();
                shutdown.begun.wait();
            });
        });
    }
    first_started.wait();
    shutdown.arm(pool);
    // Stopping the pool drops the job queued by arm(), which opens `begun`; the lane job can then
    // end and let shutdown() return. The lane jobs behind it must not start in between.
    rt->shutdown();
    EXPECT_EQ(started.load(), 1) << "a queued lane job started after shutdown";
}

TEST(RuntimeTest, ShutdownWaitsForRunningBlockingJobsAndDropsQueuedOnes) {
    auto rt = make_runtime();
    std::atomic<int> started{0}, finished{0};
    std::latch all_threads_busy(8);
    // The jobs below fill all eight threads themselves, so arm() adds no holders and queues just
    // the signalling job.
    ShutdownBegun shutdown(8);
    for (int i = 0; i < 12; ++i) {
        spawn(rt->executor(), [&]() -> Awaitable<void> {
            co_await spawn_blocking([&] {
                ++started;
                all_threads_busy.count_down();
                shutdown.begun.wait();
                ++finished;
            });
        });
    }
    // All eight pool threads hold a job; the others wait in the queue (or have
    // not even been handed to the pool yet). The running ones end only once the
    // shutdown has begun.
    all_threads_busy.wait();
    shutdown.arm(asio::use_service<BlockingPool>(rt->io_context()));
    rt->shutdown();
    // The jobs add to `finished` after `begun` opens, so a count of 8 here shows that shutdown()
    // waited for them. Twelve were spawned, and the other four may not start.
    EXPECT_EQ(finished.load(), 8) << "shutdown returned before running jobs ended";
    EXPECT_EQ(started.load(), 8) << "a queued job started after shutdown";
}

TEST(RuntimeTest, DestroyingTheRuntimeEndsSuspendedTasks) {
    struct Alive {
        std::atomic<int>& count;
        explicit Alive(std::atomic<int>& c) : count(c) { ++count; }
        ~Alive() { --count; }
    };
    // Declared before the runtime and so destroyed after it: the guard in the task's frame still
    // writes to it while the runtime is torn down.
    std::atomic<int> alive{0};
    auto rt = make_runtime();
    auto handle = spawn(rt->executor(), [&]() -> Awaitable<void> {
        Alive guard(alive);
        co_await sleep_for(1h);
    });
    while (alive == 0) std::this_thread::sleep_for(1ms);
    // The timer is an hour away, so the count can drop back to zero only by destruction of the
    // suspended frame, which runs the guard's destructor.
    rt.reset();
    EXPECT_EQ(alive.load(), 0);
    // The handle outlives the runtime and must still report the end of a task that did not return.
    EXPECT_TRUE(handle.is_finished());
}

TEST(RuntimeTest, PanicsOfTasksAndBlockingJobsReachTheReporter) {
    std::mutex mutex;
    std::vector<std::string> reported;
    RuntimeOptions options;
    options.panic_reporter = [&](std::string_view message) {
        // The reporter is called on the runtime's threads, not on the test's, hence the lock.
        std::lock_guard lock(mutex);
        // Copies the text, as the view is not known to stay valid after the call.
        reported.emplace_back(message);
    };
    auto created = Runtime::create(options);
    ASSERT_TRUE(created);
    auto rt = std::move(*created);

    auto task = block_on(rt->executor(), []() -> Awaitable<int> {
        throw std::runtime_error("task boom");
        co_return 1;
    });
    ASSERT_FALSE(task);
    EXPECT_EQ(task.error().message, "task boom") << "the failure handling goes on as before";
    auto job = block_on(rt->executor(), []() -> Awaitable<std::expected<int, TaskFailure>> {
        co_return co_await spawn_blocking([]() -> int { throw std::logic_error("job boom"); });
    });
    ASSERT_TRUE(job);
    ASSERT_FALSE(*job);
    EXPECT_EQ(job->error().message, "job boom");

    // An aborted task is no panic.
    auto aborted = block_on(rt->executor(), []() -> Awaitable<std::expected<void, TaskFailure>> {
        auto ex = co_await asio::this_coro::executor;
        auto sleeper = spawn(ex, sleep_for(1h));
        co_await sleep_for(10ms);
        sleeper.abort();
        co_return co_await sleeper.join();
    });
    ASSERT_TRUE(aborted);
    EXPECT_TRUE(!*aborted && aborted->error().is_cancelled());

    std::lock_guard lock(mutex);
    // block_on returns before the next failure is set off, which fixes the order of the two
    // entries; the abort must add no third.
    EXPECT_EQ(reported, (std::vector<std::string>{"task boom", "job boom"}));
}

TEST(RuntimeTest, AThrowingPanicReporterLeavesTheTaskFailureAlone) {
    RuntimeOptions options;
    // PanicReporting::report swallows this exception, so it must neither end the process nor take
    // the place of "boom" in the task's failure.
    options.panic_reporter = [](std::string_view) { throw std::runtime_error("reporter"); };
    auto created = Runtime::create(options);
    ASSERT_TRUE(created);
    auto task = block_on((*created)->executor(), []() -> Awaitable<int> {
        throw std::runtime_error("boom");
        co_return 1;
    });
    ASSERT_FALSE(task);
    EXPECT_EQ(task.error().message, "boom");
}

}  // namespace
}  // namespace zm_rt
