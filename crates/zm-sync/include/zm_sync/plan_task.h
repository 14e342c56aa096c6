#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "zm_rt/task.h"
#include "zm_sync/error.h"

namespace zm_sync {

// A stage's plan computed by a background task while earlier stages run.
// Dropping the handle aborts a task that is still running, so no plan outlives
// the run that started it.
template <class Plan>
class PlanTask {
  public:
    using Result = std::expected<Plan, SyncError>;

    explicit PlanTask(zm_rt::JoinHandle<Result> handle) : handle_(std::move(handle)) {}
    PlanTask(PlanTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    PlanTask& operator=(PlanTask&& other) noexcept {
        if (this != &other) {
            abort();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~PlanTask() { abort(); }

    // The plan, the plan's own error, or Other with the runtime's text when the
    // task ended without a result (it threw or was aborted).
    zm_rt::Awaitable<Result> take() {
        auto joined = co_await handle_.join();
        handle_ = {};
        if (!joined) co_return std::unexpected(SyncError::other(joined.error().display()));
        co_return std::move(*joined);
    }

  private:
    void abort() {
        if (handle_) handle_.abort();
    }

    zm_rt::JoinHandle<Result> handle_;
};

// A background task whose result nobody reads; dropping the handle aborts it.
class BackgroundTask {
  public:
    explicit BackgroundTask(zm_rt::JoinHandle<void> handle) : handle_(std::move(handle)) {}
    BackgroundTask(BackgroundTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    BackgroundTask& operator=(BackgroundTask&&) = delete;
    ~BackgroundTask() {
        if (handle_) handle_.abort();
    }

  private:
    zm_rt::JoinHandle<void> handle_;
};

// The plan from the background task when there is one, else computed inline.
template <class Plan, class PlanInline>
zm_rt::Awaitable<std::expected<Plan, SyncError>> obtain_plan(std::optional<PlanTask<Plan>> task,
                                                             PlanInline plan_inline) {
    if (task) co_return co_await task->take();
    co_return co_await plan_inline();
}

}  // namespace zm_sync
