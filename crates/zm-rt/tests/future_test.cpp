/*
 * Checks that a continuation goes through its poster whether the value is set before or after
 * then(), and that a promise can be fulfilled after its future is gone.
 */
#include "zm_rt/future.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "zm_rt/unique_function.h"

namespace zm_rt {
namespace {

// A poster that queues continuations, as the interface's main-thread loop would.
struct QueuePoster {
    std::shared_ptr<std::deque<zm_rt::UniqueFunction<void()>>> queue =
        std::make_shared<std::deque<zm_rt::UniqueFunction<void()>>>();
    Poster poster() {
        // The copy shares ownership of the queue, so a poster may outlive this struct.
        return [q = queue](zm_rt::UniqueFunction<void()> f) { q->push_back(std::move(f)); };
    }
    void drain() {
        while (!queue->empty()) {
            // Taken off the queue before it runs, so a continuation may post another one, which
            // the same drain then runs.
            auto f = std::move(queue->front());
            queue->pop_front();
            f();
        }
    }
};

TEST(FutureTest, ContinuationRunsThroughThePosterWhicheverComesFirst) {
    QueuePoster loop;
    std::vector<int> seen;

    Promise<int> early;
    early.set_value(1);
    early.future().then(loop.poster(), [&](int v) { seen.push_back(v); });

    Promise<int> late;
    late.future().then(loop.poster(), [&](int v) { seen.push_back(v); });
    // The join orders the other thread's push before the reads below; the deque has no lock.
    std::thread([&] { late.set_value(2); }).join();

    EXPECT_TRUE(seen.empty()) << "continuations run only on the poster's loop";
    loop.drain();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(FutureTest, DroppedFutureLetsTheProducerFinish) {
    Promise<std::string> promise;
    { auto dropped = promise.future(); }
    promise.set_value("nobody listens");
    EXPECT_TRUE(promise.future().is_ready());
    EXPECT_TRUE(ready_future(5).is_ready());
}

}  // namespace
}  // namespace zm_rt
