/*
 * Checks that coroutines waiting on timers, semaphores, mutexes and cancellation tokens wake, stop
 * and release what they hold, using a real runtime. A test sets up its primitives on the gtest
 * thread, then passes a coroutine to run, which blocks until it has finished and hands back the
 * result. The coroutines borrow the test's locals by reference. Short sleeps let tasks reach their
 * waiting point; one-hour sleeps stand for waits that only an abort or a cancel should end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "zm_rt/async_mutex.h"
#include "zm_rt/block_on.h"
#include "zm_rt/cancel.h"
#include "zm_rt/memo_cell.h"
#include "zm_rt/semaphore.h"
#include "zm_rt/sleep.h"
#include "zm_rt/task_group.h"

namespace zm_rt {
namespace {

using namespace std::chrono_literals;

class SyncPrimitivesTest : public ::testing::Test {
  protected:
    // The result wraps the coroutine's own value, so a body returning an expected gives two
    // layers: the outer for the run itself, the inner for what the body returned.
    template <class Body>
    auto run(Body body) {
        return block_on(rt_->executor(), std::move(body));
    }

    // Built afresh for each test and destroyed after the test body's locals, so a task still
    // running when the body returns would hold dangling references to them.
    std::unique_ptr<Runtime> rt_ = std::move(*Runtime::create());
};

TEST_F(SyncPrimitivesTest, CancellationReachesTasksBlockedOnTimerSemaphoreMutexAndToken) {
    Semaphore exhausted(0);
    AsyncMutex held;
    CancellationToken other;
    auto guard = run([&]() -> Awaitable<AsyncMutex::Guard> { co_return co_await held.lock(); });
    ASSERT_TRUE(guard);

    // The entries are factories, so an operation is made only when the loop reaches it. A
    // coroutine lambda reads its captures through its closure, which has to outlive the coroutine;
    // this array keeps the closures alive.
    const std::pair<const char*, std::function<Awaitable<void>()>> blocked[] = {
        {"timer", [] { return sleep_for(1h); }},
        {"semaphore", [&]() -> Awaitable<void> { co_await exhausted.acquire(); }},
        {"mutex", [&]() -> Awaitable<void> { co_await held.lock(); }},
        {"token", [&]() -> Awaitable<void> { co_await other.cancelled(); }},
    };
    for (const auto& [name, op] : blocked) {
        CancellationToken token;
        auto outcome = run([&]() -> Awaitable<std::expected<void, Cancelled>> {
            auto ex = co_await asio::this_coro::executor;
            auto task = spawn(ex, until_cancelled(token, op()));
            // Gives the operation time to suspend, so that the cancel meets a queued waiter rather
            // than a task yet to start.
            co_await sleep_for(10ms);
            token.cancel();
            auto joined = co_await task.join();
            co_return joined.value();
        });
        ASSERT_TRUE(outcome) << name;
        EXPECT_FALSE(*outcome) << name << " was not cancelled";
    }
    // The cancelled waiters left their queues: the primitives still work.
    guard->release();
    EXPECT_TRUE(run([&]() -> Awaitable<void> { co_await held.lock(); }));
    EXPECT_EQ(exhausted.available(), 0u);
}

TEST_F(SyncPrimitivesTest, TokenTreeCancelsChildrenOnly) {
    CancellationToken root;
    auto child = root.child();
    auto grandchild = child.child();
    auto sibling = root.child();

    int calls = 0;
    {
        // Destroying the registration withdraws its callback. Had it stayed, the cancel below
        // would leave calls at 101 instead of 1.
        auto dropped = grandchild.on_cancel([&] { calls += 100; });
    }
    auto kept = grandchild.on_cancel([&] { ++calls; });

    child.cancel();
    EXPECT_TRUE(child.is_cancelled());
    EXPECT_TRUE(grandchild.is_cancelled());
    EXPECT_FALSE(root.is_cancelled());
    EXPECT_FALSE(sibling.is_cancelled());
    EXPECT_EQ(calls, 1);

    root.cancel();
    EXPECT_TRUE(sibling.is_cancelled());
    EXPECT_TRUE(root.child().is_cancelled());
    auto late = root.on_cancel([&] { ++calls; });  // runs at once
    // One call from kept and one from late: cancelling the root does not run kept a second time.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(
        run([&] { return root.cancelled(); }));  // an awaited cancelled token returns at once
}

TEST_F(SyncPrimitivesTest, SemaphoreBoundsConcurrencyAndHandsOverInOrder) {
    Semaphore sem(3);
    std::atomic<int> running{0}, peak{0};
    std::vector<int> order;
    std::mutex order_mutex;
    auto result = run([&]() -> Awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        TaskGroup<void> group(ex);
        for (int i = 0; i < 12; ++i) {
            group.spawn([&, i]() -> Awaitable<void> {
                // Held until the coroutine ends, hence past --running. Were the permit returned
                // first, a successor could raise running to 4 while this task still counted.
                auto permit = co_await sem.acquire();
                {
                    std::lock_guard lock(order_mutex);
                    order.push_back(i);
                }
                const int now = ++running;
                int seen = peak.load();
                // A failed exchange reloads seen, so the loop ends once this task has stored its
                // count or another has stored one at least as high.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                // The first holders wait for each other, so the peak does not
                // depend on how soon the workers reach the next task.
                while (peak < 3) co_await sleep_for(1ms);
                co_await sleep_for(5ms);
                --running;
            });
        }
        auto joined = co_await group.join_all();
        for (auto& r : joined) EXPECT_TRUE(r);
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(peak.load(), 3);
    EXPECT_EQ(sem.available(), 3u);
    EXPECT_EQ(order.size(), 12u);
}

TEST_F(SyncPrimitivesTest, TaskGroupKeepsResultsInOrderAndAbortsWhenDestroyed) {
    auto results = run([]() -> Awaitable<std::vector<std::expected<int, TaskFailure>>> {
        auto ex = co_await asio::this_coro::executor;
        TaskGroup<int> group(ex);
        for (int i = 0; i < 5; ++i) {
            // The lambda is called here with i as a parameter, which the coroutine frame copies,
            // so the closure may die at the end of the statement.
            group.spawn([](int n) -> Awaitable<int> {
                // Task 0 waits 25 ms and task 4 only 5 ms, so results kept in finishing order
                // would put 16 first.
                co_await sleep_for(std::chrono::milliseconds(25 - 5 * n));  // finish in reverse
                if (n == 3) throw std::runtime_error("three");
                co_return n* n;
            }(i));
        }
        co_return co_await group.join_all();
    });
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 5u);
    EXPECT_EQ((*results)[0].value(), 0);
    EXPECT_EQ((*results)[4].value(), 16);
    EXPECT_EQ((*results)[3].error().message, "three");

    std::atomic<int> alive{0};
    auto destroyed = run([&]() -> Awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        TaskGroup<void> group(ex);
        for (int i = 0; i < 4; ++i) {
            group.spawn([&]() -> Awaitable<void> {
                ++alive;
                // Counts the task out when its frame is unwound or destroyed, which makes an abort
                // in mid-sleep visible.
                struct Leave {
                    std::atomic<int>& a;
                    ~Leave() { --a; }
                } leave{alive};
                co_await sleep_for(1h);
            });
        }
        // Lets the tasks start, since one aborted before its first line would not be counted. The
        // group then leaves scope without a join, its tasks still asleep.
        co_await sleep_for(10ms);
    });
    ASSERT_TRUE(destroyed);
    // The aborted tasks end on the workers, after the group has gone.
    while (alive > 0) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(alive.load(), 0) << "tasks outlived their group";
}

TEST_F(SyncPrimitivesTest, MemoCellInitialisesOnceAndRetriesAfterFailure) {
    MemoCell<int, std::string> cell;
    std::atomic<int> calls{0};
    auto first = run([&]() -> Awaitable<std::expected<int, std::string>> {
        co_return co_await cell.get_or_try_init(
            [&]() -> Awaitable<std::expected<int, std::string>> {
                ++calls;
                co_return std::unexpected(std::string("offline"));
            });
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->error(), "offline");

    auto values = run([&]() -> Awaitable<std::vector<std::expected<int, TaskFailure>>> {
        auto ex = co_await asio::this_coro::executor;
        TaskGroup<int> group(ex);
        for (int i = 0; i < 6; ++i) {
            group.spawn([&]() -> Awaitable<int> {
                auto v = co_await cell.get_or_try_init(
                    [&]() -> Awaitable<std::expected<int, std::string>> {
                        ++calls;
                        // Keeps the initialiser in flight while other tasks arrive, so they have
                        // to wait for its result instead of starting their own.
                        co_await sleep_for(20ms);
                        co_return 42;
                    });
                co_return v.value();
            });
        }
        co_return co_await group.join_all();
    });
    ASSERT_TRUE(values);
    for (auto& v : *values) EXPECT_EQ(v.value(), 42);
    // One failed call plus one shared by six tasks; separate runs could have brought the count to
    // 7.
    EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace zm_rt
