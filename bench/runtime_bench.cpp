// Hand-offs of the runtime: a task's round trips through the blocking pool, a
// burst of jobs queued on the pool, and a command future handing its value to
// a continuation. The reference is the same burst handed through a plain
// mutex-and-condition queue of std::function to one thread, in the same run.
//
//   zm_bench_runtime [--jobs N]

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <latch>
#include <mutex>
#include <string_view>
#include <thread>

#include "zm_rt/block_on.h"
#include "zm_rt/blocking.h"
#include "zm_rt/future.h"
#include "zm_rt/runtime.h"

using Clock = std::chrono::steady_clock;

namespace {

// Averages the whole elapsed span over `count`, which must not be zero: 2 ms over 1000 items gives
// 2000 ns each.
double ns_since(Clock::time_point start, std::size_t count) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
           static_cast<double>(count);
}

// std::exit does not unwind the stack, so the callers' locals, the runtime among them, are not
// destroyed on this path.
[[noreturn]] void fail(std::string_view what) {
    fmt::print(stderr, "runtime bench: {}\n", what);
    std::exit(1);
}

// Each trip is awaited before the next is submitted, so this measures latency with one job in
// flight, where burst_ns measures throughput. The cost of block_on itself is spread over `count`.
double round_trips_ns(zm_rt::Runtime& runtime, std::size_t count) {
    const auto start = Clock::now();
    auto done = zm_rt::block_on(runtime.executor(), [count]() -> zm_rt::Awaitable<std::size_t> {
        std::size_t sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            auto one = co_await zm_rt::spawn_blocking([] { return std::size_t{1}; });
            // Returning 0 makes the sum differ from a non-zero `count`, so the check after
            // block_on reports the failed trip.
            if (!one) co_return 0;
            sum += *one;
        }
        co_return sum;
    });
    if (!done || *done != count) fail("a blocking round trip failed");
    return ns_since(start, count);
}

double burst_ns(zm_rt::Runtime& runtime, std::size_t count) {
    auto& pool = asio::use_service<zm_rt::BlockingPool>(runtime.io_context());
    // Jobs hold references to `all` and `ran`, so this frame must stay until every job has counted
    // down.
    std::latch all(static_cast<std::ptrdiff_t>(count));
    std::atomic<std::size_t> ran{0};
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        pool.submit([&all, &ran, payload = std::array<std::size_t, 3>{i, i, i}](bool run) {
            // A job that is told not to run still counts down: the wait then ends and the `ran`
            // check reports it, instead of hanging. Relaxed order is enough because the latch
            // makes the additions visible to the waiting thread.
            if (run) ran.fetch_add(payload[0] == payload[2] ? 1 : 0, std::memory_order_relaxed);
            all.count_down();
        });
    }
    all.wait();
    const double ns = ns_since(start, count);
    if (ran != count) fail("a pool job did not run");
    return ns;
}

double future_ns(std::size_t count) {
    std::size_t sum = 0;
    // Runs the continuation on the thread that posts it, so no thread switch is timed and `sum`
    // can be a plain integer.
    const zm_rt::Poster inline_poster = [](zm_rt::UniqueFunction<void()> f) { f(); };
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        zm_rt::Promise<std::size_t> promise;
        // Attached before the value is set, so set_value finds a continuation already waiting.
        promise.future().then(inline_poster, [&sum](std::size_t v) { sum += v; });
        promise.set_value(1);
    }
    const double ns = ns_since(start, count);
    if (sum != count) fail("a continuation did not run");
    return ns;
}

// The reference: one consumer thread draining a locked queue of std::function.
double reference_burst_ns(std::size_t count) {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    bool closed = false;
    std::thread consumer([&] {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return closed || !queue.empty(); });
                // Reached with an empty queue only once `closed` is set, so queued jobs are
                // drained before the thread ends.
                if (queue.empty()) return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            // Run outside the lock, so the producer can keep queuing meanwhile.
            job();
        }
    });
    std::latch all(static_cast<std::ptrdiff_t>(count));
    std::atomic<std::size_t> ran{0};
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        {
            std::lock_guard lock(mutex);
            // Same captures as the job in burst_ns, so both queues carry an equal load.
            queue.emplace_back([&all, &ran, payload = std::array<std::size_t, 3>{i, i, i}] {
                ran.fetch_add(payload[0] == payload[2] ? 1 : 0, std::memory_order_relaxed);
                all.count_down();
            });
        }
        cv.notify_one();
    }
    all.wait();
    // Taken before closing and joining, so the thread's end is not timed; its creation came before
    // `start`.
    const double ns = ns_since(start, count);
    {
        // Changed under the mutex: otherwise the consumer could test the predicate, miss the
        // notification and sleep forever in front of the join.
        std::lock_guard lock(mutex);
        closed = true;
    }
    cv.notify_one();
    consumer.join();
    if (ran != count) fail("a reference job did not run");
    return ns;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t jobs = 200000;
    // The bound guarantees a value after the option; a trailing `--jobs` is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--jobs") jobs = std::strtoull(argv[++i], nullptr, 10);
    }
    auto runtime = zm_rt::Runtime::create();
    if (!runtime) fail("the runtime did not start");
    // Larger than any real timing, so the first run replaces it. The lowest of three runs is kept,
    // since other load on the machine mostly adds time.
    double trips = 1e300, burst = 1e300, future = 1e300, reference = 1e300;
    for (int run = 0; run < 3; ++run) {
        // Counts are scaled per test: the default gives 20000 trips, 200000 jobs for each burst
        // and 1000000 futures.
        trips = std::min(trips, round_trips_ns(**runtime, jobs / 10));
        burst = std::min(burst, burst_ns(**runtime, jobs));
        future = std::min(future, future_ns(jobs * 5));
        reference = std::min(reference, reference_burst_ns(jobs));
    }
    (*runtime)->shutdown();
    fmt::print(
        "blocking round trip: {:8.0f} ns   pool burst: {:6.0f} ns/job   future hand-off: "
        "{:5.0f} ns   reference queue burst: {:6.0f} ns/job   burst ratio {:.2f}\n",
        trips, burst, future, reference, burst / reference);
    return 0;
}
