/*
 * Runs the bounded and windowed runners on a real runtime and checks how many items run at once,
 * what becomes of results and errors, and when new items stop being started. Work coroutines
 * report to a Tracker as they enter and leave, and the tests compare its peak and item sets with
 * the outcomes. Where a test needs a certain overlap or order, the coroutines poll shared state
 * instead of trusting sleep times.
 */
#include "zm_rt/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <stdexcept>

#include "zm_rt/block_on.h"
#include "zm_rt/sleep.h"

namespace zm_rt {
namespace {

using namespace std::chrono_literals;

// An error with a text, as the callers' error types have.
struct TextError {
    std::string text;
    static TextError other(std::string t) { return TextError{std::move(t)}; }
    const std::string& display() const { return text; }
    bool is_cancelled() const { return false; }
};
using Done = std::expected<void, TextError>;

// Counts how many pieces of work run at once, and which items started and ended.
struct Tracker {
    // The counters are atomic because work polls `peak` without the mutex; the sets need the mutex
    // while work is running.
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::mutex mutex;
    std::set<int> started, finished;

    void enter(int item) {
        const int now = ++running;
        int seen = peak.load();
        // A failed exchange reloads `seen`, so the loop ends once the peak is at least `now`. With
        // now = 3 and a stored 2 it writes 3; if another thread has stored 4 meanwhile, it leaves
        // that alone.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::lock_guard lock(mutex);
        started.insert(item);
    }
    void leave(int item) {
        --running;
        std::lock_guard lock(mutex);
        finished.insert(item);
    }
};

// Each item equals its index, so an outcome shows which position it belongs to: numbers(3) gives
// 0, 1, 2.
std::vector<int> numbers(int count) {
    std::vector<int> items(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) items[static_cast<std::size_t>(i)] = i;
    return items;
}

class ParallelTest : public ::testing::Test {
  protected:
    template <class F>
    auto run(F body) {
        // Blocks the test's thread until the body has ended, which is why bodies may capture the
        // test's locals by reference.
        auto result = block_on(rt_->executor(), std::move(body));
        EXPECT_TRUE(result) << (result ? "" : result.error().display());
        return std::move(*result);
    }

    std::unique_ptr<Runtime> rt_ = std::move(*Runtime::create());
};

TEST_F(ParallelTest, BoundedReturnsOutcomesInItemOrderWithinItsPermits) {
    // Each pair is the permit count passed in and the peak expected. Zero permits must still let
    // one item run at a time, or the runner would wait for ever.
    for (const auto& [permits, allowed] : {std::pair{0, 1}, std::pair{2, 2}}) {
        Tracker tracker;
        auto outcomes = run([&]() -> Awaitable<std::vector<int>> {
            auto work = [&](const int& item) -> Awaitable<int> {
                tracker.enter(item);
                // The first items wait for each other, so the peak does not depend
                // on how soon the runner starts the next one.
                while (tracker.peak < allowed) co_await sleep_for(1ms);
                // Item 0 sleeps 60 ms and item 1 only 50 ms, so with two permits item 1 tends to
                // end first and outcomes stored in order of completion would show up as a wrong
                // vector.
                co_await sleep_for((6 - item) * 10ms);  // later items finish first
                tracker.leave(item);
                co_return item * 10;
            };
            auto lost = [](const int&, const TaskFailure&) { return -1; };
            co_return co_await run_bounded(numbers(6), static_cast<std::size_t>(permits), work,
                                           lost);
        });
        EXPECT_EQ(outcomes, (std::vector<int>{0, 10, 20, 30, 40, 50}));
        EXPECT_EQ(tracker.peak.load(), allowed);
    }
    // An empty list must give an empty result without calling `work`.
    auto none = run([]() -> Awaitable<std::vector<int>> {
        auto work = [](const int&) -> Awaitable<int> {
            ADD_FAILURE() << "no item, no work";
            co_return 0;
        };
        auto lost = [](const int&, const TaskFailure&) { return -1; };
        co_return co_await run_bounded(std::vector<int>{}, 4, work, lost);
    });
    EXPECT_TRUE(none.empty());
}

TEST_F(ParallelTest, BoundedGivesALostTaskTheCallersOutcomeForItsOwnItem) {
    std::vector<std::string> lost_texts;
    auto outcomes = run([&]() -> Awaitable<std::vector<int>> {
        auto work = [](const int& item) -> Awaitable<int> {
            co_await sleep_for(item * 5ms);
            // Items 1 and 3 throw, while their neighbours return normally and must keep their own
            // places in the result.
            if (item == 1 || item == 3) throw std::runtime_error("boom " + std::to_string(item));
            co_return item * 10;
        };
        auto lost = [&](const int& item, const TaskFailure& failure) {
            lost_texts.push_back(failure.display());
            // The value depends on the item, so a mix-up between the two lost tasks would show:
            // item 1 gives -101 and item 3 gives -103.
            return -100 - item;
        };
        co_return co_await run_bounded(numbers(5), 8, work, lost);
    });
    EXPECT_EQ(outcomes, (std::vector<int>{0, -101, 20, -103, 40}));
    // The two lost items may finish in either order on a loaded machine.
    ASSERT_EQ(lost_texts.size(), 2u);
    const bool first_is_one = lost_texts[0].find("\"boom 1\"") != std::string::npos;
    const std::string& one = first_is_one ? lost_texts[0] : lost_texts[1];
    EXPECT_NE(one.find("panicked with message \"boom 1\""), std::string::npos) << one;
}

TEST_F(ParallelTest, WindowedStopModeStartsNothingAfterTheFirstFailure) {
    Tracker tracker;
    // Set by `lost`, which tells the waiting items that the runner has seen item 2's failure and
    // must start no more.
    std::atomic<bool> failure_taken{false};
    auto result =
        run([&]() -> Awaitable<std::expected<WindowedOutcome<int, TextError>, TextError>> {
            auto work = [&](const int& item) -> Awaitable<Done> {
                tracker.enter(item);
                // Item 2 fails once the whole window runs. The others end only
                // after the runner has taken that failure (it asks `lost` for
                // its outcome); item 5 fails last, once the others have ended.
                if (item == 2) {
                    while (tracker.peak < 8) co_await sleep_for(1ms);
                    // Recorded before the throw, since nothing after it runs and item 2 must count
                    // among the finished ones.
                    tracker.leave(item);
                    throw std::runtime_error("first");
                }
                while (!failure_taken) co_await sleep_for(1ms);
                auto others_ended = [&] {
                    std::lock_guard lock(tracker.mutex);
                    // The window holds eight items, so seven finished means everyone but item 5:
                    // items 0, 1, 3, 4, 6, 7 and the failed 2. The lock is released when this
                    // lambda returns, so it is not held across the sleep.
                    return tracker.finished.size() == 7;
                };
                if (item == 5) {
                    while (!others_ended()) co_await sleep_for(1ms);
                }
                tracker.leave(item);
                // A second failure, arriving after the first was taken, must not replace it: the
                // result stays "2", not "5".
                if (item == 5) co_return std::unexpected(TextError::other("5"));
                co_return Done{};
            };
            auto lost = [&](const int& item, const TaskFailure&) {
                failure_taken = true;
                return TextError::other(std::to_string(item));
            };
            // Twenty items with a window of eight leave twelve that must not start; `false`
            // selects the mode that stops at a failure.
            co_return co_await run_windowed(numbers(20), 8, false, work, lost);
        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "2");
    const std::set<int> first_window{0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(tracker.started, first_window);
    EXPECT_EQ(tracker.finished, first_window);  // the running ones were awaited
}

TEST_F(ParallelTest, WindowedCollectModeKeepsEveryFailureWithItsItem) {
    // Pairs of window and highest allowed peak; a window of zero must still work, as one.
    for (const auto& [window, allowed] : {std::pair{0, 1}, std::pair{3, 3}}) {
        Tracker tracker;
        auto result =
            run([&]() -> Awaitable<std::expected<WindowedOutcome<int, TextError>, TextError>> {
                auto work = [&](const int& item) -> Awaitable<Done> {
                    tracker.enter(item);
                    // The factor shuffles the order of completion: items 0 to 4 sleep 0, 6, 12, 3
                    // and 9 ms.
                    co_await sleep_for(((item * 7) % 5) * 3ms);
                    tracker.leave(item);
                    // Item 4 is not a multiple of three, so the thrown and the returned errors do
                    // not overlap. Items 0, 3, 6 and 9 return one, which leaves 1, 2, 5, 7 and 8
                    // as done.
                    if (item == 4) throw std::runtime_error("lost");
                    if (item % 3 == 0)
                        co_return std::unexpected(TextError::other("item " + std::to_string(item)));
                    co_return Done{};
                };
                // No `lost` is passed here, so the runner has to make the error for item 4 itself,
                // from the task failure's text.
                co_return co_await run_windowed(numbers(10), static_cast<std::size_t>(window), true,
                                                work);
            });
        ASSERT_TRUE(result) << result.error().display();
        std::vector<int> done = result->done;
        // Items may end in another order than they started, so both lists are brought into item
        // order before they are compared.
        std::sort(done.begin(), done.end());
        EXPECT_EQ(done, (std::vector<int>{1, 2, 5, 7, 8}));
        std::map<int, std::string> failed;
        for (const auto& [item, error] : result->failed) failed[item] = error.display();
        ASSERT_EQ(failed.size(), 5u);
        for (int item : {0, 3, 6, 9}) EXPECT_EQ(failed[item], "item " + std::to_string(item));
        EXPECT_NE(failed[4].find("panicked with message \"lost\""), std::string::npos) << failed[4];
        EXPECT_FALSE(result->failed[0].second.is_cancelled());
        // An upper bound, not an exact figure: nothing here makes the items wait for each other,
        // so a slow machine may show a lower peak.
        EXPECT_LE(tracker.peak.load(), allowed);
    }
}

TEST_F(ParallelTest, WindowedStopModeCountsALostTaskAsTheFailureOfItsItem) {
    Tracker tracker;
    auto result =
        run([&]() -> Awaitable<std::expected<WindowedOutcome<int, TextError>, TextError>> {
            auto work = [&](const int& item) -> Awaitable<Done> {
                tracker.enter(item);
                co_await sleep_for(1ms);
                tracker.leave(item);
                if (item == 1) throw std::runtime_error("lost");
                co_return Done{};
            };
            // With a window of one, item 0 ends before item 1 starts. Item 1 then throws, so items
            // 2 and 3 must stay out of `started`.
            co_return co_await run_windowed(numbers(4), 1, false, work);
        });
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().display().find("panicked with message \"lost\""), std::string::npos);
    EXPECT_EQ(tracker.started, (std::set<int>{0, 1}));

    auto empty = run([]() -> Awaitable<std::expected<WindowedOutcome<int, TextError>, TextError>> {
        auto work = [](const int&) -> Awaitable<Done> { co_return Done{}; };
        co_return co_await run_windowed(std::vector<int>{}, 4, false, work);
    });
    // No items means no failure, so even the stopping mode succeeds, with both lists empty.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->done.empty() && empty->failed.empty());
}

}  // namespace
}  // namespace zm_rt
