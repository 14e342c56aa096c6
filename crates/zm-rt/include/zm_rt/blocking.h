#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "zm_paths/sys_error.h"
#include "zm_rt/asio.h"
#include "zm_rt/panic.h"
#include "zm_rt/task_failure.h"
#include "zm_rt/unique_function.h"

namespace zm_rt {

// The runtime's pool for blocking work, registered as a service of the worker
// io_context so that any task can reach it from its own executor. Threads are
// started on demand up to the limit and stay for the runtime's life.
class BlockingPool : public asio::execution_context::service {
  public:
    using key_type = BlockingPool;
    static inline asio::execution_context::id id;

    BlockingPool(asio::execution_context& owner, std::size_t max_threads, std::string thread_name);
    // Defaults for an io_context that no Runtime set up (tests).
    explicit BlockingPool(asio::execution_context& owner) : BlockingPool(owner, 8, "zm-io") {}
    ~BlockingPool() override;

    // Queues a job. A job that has not started when the pool shuts down is
    // dropped: it is called with `false` instead of running its work.
    void submit(zm_rt::UniqueFunction<void(bool run)> job);

    // Queues a job on the pool's one serial lane: its jobs run in order, one at
    // a time, on whichever pool thread drains the lane, so a burst of short jobs
    // wakes one thread instead of one each.
    void submit_serial(zm_rt::UniqueFunction<void(bool run)> job);

    // Drops queued jobs and waits for running ones.
    void shutdown() override;

    std::uint64_t next_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

  private:
    void worker_loop();
    void drain_serial(bool run);
    bool stopping();

    const std::size_t max_threads_;
    const std::string thread_name_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<zm_rt::UniqueFunction<void(bool)>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::atomic<std::uint64_t> next_id_{1};

    std::mutex serial_mutex_;
    std::deque<zm_rt::UniqueFunction<void(bool)>> serial_;
    bool serial_draining_ = false;
};

// Where a blocking job runs: on any free pool thread, or on the pool's serial
// lane (BlockingPool::submit_serial).
enum class Lane { Any, Serial };

// Runs `work` on the runtime's blocking pool and resumes the awaiting task on its
// own executor with the result. An exception thrown by `work` is the failure
// "panicked" (told to the runtime's panic reporter first); a job dropped at
// shut-down is "cancelled".
template <Lane lane = Lane::Any, class F, class R = std::invoke_result_t<F&>>
Awaitable<std::expected<R, TaskFailure>> spawn_blocking(F work) {
    auto ex = co_await asio::this_coro::executor;
    auto& pool = asio::use_service<BlockingPool>(asio::query(ex, asio::execution::context));
    const std::uint64_t id = pool.next_id();

    using Result = std::expected<R, TaskFailure>;
    constexpr auto token = asio::experimental::as_tuple(asio::use_awaitable_t<Executor>{});
    auto initiation = [&pool, id, work = std::move(work)](auto handler) mutable {
        auto resume_ex = asio::get_associated_executor(handler);
        zm_rt::UniqueFunction<void(bool)> job = [&pool, id, work = std::move(work),
                                                 handler = std::move(handler),
                                                 resume_ex](bool run) mutable {
            Result result = std::unexpected(TaskFailure::cancelled(id));
            if (run) {
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                        result = Result{};
                    } else {
                        result = Result(work());
                    }
                } catch (...) {
                    auto failure = TaskFailure::from_exception(id, std::current_exception());
                    detail::report_panic(pool.context(), failure.message);
                    result = std::unexpected(std::move(failure));
                }
            }
            asio::post(resume_ex,
                       [handler = std::move(handler), result = std::move(result)]() mutable {
                           handler(std::move(result));
                       });
        };
        if constexpr (lane == Lane::Serial) {
            pool.submit_serial(std::move(job));
        } else {
            pool.submit(std::move(job));
        }
    };
    auto [outcome] =
        co_await asio::async_initiate<decltype(token), void(Result)>(std::move(initiation), token);
    co_return std::move(outcome);
}

}  // namespace zm_rt
