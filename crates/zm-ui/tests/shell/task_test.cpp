/*
 * Checks the coroutine tasks that the shell uses to wait for futures, timers and callbacks. A task
 * runs as soon as it is called, up to its first suspension; futures resume it through work posted
 * to the main thread, sleeps through the virtual clock, and callbacks directly. The task handle
 * owns the coroutine, so resetting it cancels the wait.
 */
#include "zm_ui/task.h"

#include <thread>

#include "shell_fixture.h"
#include "zm_rt/unique_function.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;

class TaskTest : public ShellTest {};

// The future is taken by value and lives in the coroutine frame, while app and resumed_on must
// outlive the task.
Task<int> doubled(AppContext& app, zm_rt::Future<int> future, std::thread::id* resumed_on) {
    const int value = co_await app.wait(std::move(future));
    *resumed_on = std::this_thread::get_id();
    co_return value * 2;
}

TEST_F(TaskTest, ValueFromAnotherThreadResumesTheTaskOnTheMainThread) {
    zm_rt::Promise<int> promise;
    std::thread::id resumed_on;
    auto task = doubled(app(), promise.future(), &resumed_on);
    // Joining first makes sure the value has been set, so done() staying false shows that
    // completion alone does not resume the task.
    std::thread([&promise] { promise.set_value(21); }).join();
    EXPECT_FALSE(task.done()) << "the value is posted, not run on the completing thread";
    settle();
    ASSERT_TRUE(task.done());
    EXPECT_EQ(task.result(), 42);
    EXPECT_EQ(resumed_on, std::this_thread::get_id());
}

Task<> record_after(AppContext& app, zm_rt::Future<int> future, int* seen) {
    *seen = co_await app.wait(std::move(future));
}

TEST_F(TaskTest, DroppingTheHandleCancelsTheTaskAndDropsALateValue) {
    zm_rt::Promise<int> promise;
    int seen = 0;
    auto task = record_after(app(), promise.future(), &seen);
    // Cancels while the coroutine is suspended, so the promise is completed with nobody left to
    // resume.
    task.reset();
    promise.set_value(7);
    settle();
    EXPECT_EQ(seen, 0);
}

Task<> sleeper(AppContext& app, std::chrono::milliseconds delay, bool* woke) {
    co_await app.sleep(delay);
    *woke = true;
}

Task<> awaits_inner(AppContext& app, bool* woke) {
    co_await sleeper(app, 100ms, woke);
}

TEST_F(TaskTest, SleepFollowsTheVirtualClockAndCancellingStopsItsTimer) {
    bool woke = false;
    auto task = sleeper(app(), 250ms, &woke);
    time_.advance(249ms);
    EXPECT_FALSE(woke);
    time_.advance(1ms);
    EXPECT_TRUE(woke);
    EXPECT_TRUE(task.done());

    bool nested_woke = false;
    auto outer = awaits_inner(app(), &nested_woke);
    // The one timer belongs to the inner sleeper; resetting the outer task has to remove it too.
    EXPECT_EQ(time_.pending(), 1u);
    outer.reset();  // cancels the awaited task with it
    EXPECT_EQ(time_.pending(), 0u);
    time_.advance(1s);
    EXPECT_FALSE(nested_woke);
}

Task<std::optional<int>> within(AppContext& app, zm_rt::Future<int> future) {
    co_return co_await app.wait_within(std::move(future), 3s);
}

TEST_F(TaskTest, WaitWithinGivesTheValueOrNothingWhenTimeRunsOut) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> value_at;  // none: never
        std::chrono::milliseconds limit_checked_at;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"value first", 1s, 1s, 5},
        {"never", std::nullopt, 3s, std::nullopt},
        // Posted before the limit fell due but not yet run: the value still wins.
        {"value on its way at the limit", 3s, 3s, 5},
    };
    for (const auto& c : cases) {
        zm_rt::Promise<int> promise;
        auto task = within(app(), promise.future());
        // Sets the value one millisecond before value_at and then moves on to limit_checked_at.
        // For the last case that is 2999 ms, the value, then 3 s - 3 s + 1 ms, so the limit falls
        // due with the value still queued.
        if (c.value_at) {
            time_.advance(*c.value_at - 1ms);
            promise.set_value(5);
            time_.advance(c.limit_checked_at - *c.value_at + 1ms);
        } else {
            time_.advance(c.limit_checked_at);
        }
        settle();
        ASSERT_TRUE(task.done()) << c.name;
        EXPECT_EQ(*task.result(), c.expected) << c.name;
        // Whichever side wins, the limit's timer must not stay behind.
        EXPECT_EQ(time_.pending(), 0u) << c.name;
    }
}

// Either answers inside the starting function or hands the callback out through later, which the
// caller must keep alive until then.
Task<int> from_callback(bool answer_at_once, zm_rt::UniqueFunction<void(int)>* later) {
    CallbackAwaiter<int> answered([&](CallbackAwaiter<int>::Done done) {
        if (answer_at_once) {
            done(1);
        } else {
            *later = std::move(done);
        }
    });
    co_return co_await answered;
}

TEST_F(TaskTest, CallbackAwaiterTakesAnAnswerGivenAtOnceOrLater) {
    zm_rt::UniqueFunction<void(int)> later;
    auto at_once = from_callback(true, &later);
    // No settle() is needed: an answer given at once lets the task finish within the call.
    EXPECT_TRUE(at_once.done());
    EXPECT_EQ(at_once.result(), 1);

    auto deferred = from_callback(false, &later);
    EXPECT_FALSE(deferred.done());
    // Calling the stored callback resumes the task directly, so the result can be read on the next
    // line.
    later(2);
    EXPECT_EQ(deferred.result(), 2);

    // An answer after cancellation goes nowhere.
    auto cancelled = from_callback(false, &later);
    cancelled.reset();
    later(3);
}

TEST_F(TaskTest, WorkPostedAfterTheMainThreadClosedIsDropped) {
    bool ran = false;
    MainThread main_thread;
    // The poster is taken before the close and stays callable after it; the work it is given is
    // then discarded.
    auto post = main_thread.poster();
    main_thread.close();
    post([&ran] { ran = true; });
    settle();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zm_ui::testing
