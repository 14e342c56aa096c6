#pragma once

#include <expected>
#include <vector>

#include "zm_rt/task.h"

namespace zm_rt {

// Tasks started for a list of items. `join_all` gives one result per item, in the
// order the items were spawned; destroying the group aborts whatever still runs,
// so no task outlives the work that started it.
template <class T>
class TaskGroup {
  public:
    explicit TaskGroup(Executor ex) : ex_(std::move(ex)) {}
    ~TaskGroup() { abort_all(); }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    TaskGroup(TaskGroup&&) noexcept = default;

    void spawn(Awaitable<T> body) { handles_.push_back(zm_rt::spawn(ex_, std::move(body))); }

    // See zm_rt::spawn: the callable stays alive while its coroutine runs.
    template <class F>
    requires std::invocable<F&>
    void spawn(F make) { handles_.push_back(zm_rt::spawn(ex_, std::move(make))); }

    std::size_t size() const { return handles_.size(); }

    Awaitable<std::vector<std::expected<T, TaskFailure>>> join_all() {
        std::vector<std::expected<T, TaskFailure>> results;
        results.reserve(handles_.size());
        for (auto& handle : handles_) {
            auto joined = co_await handle.join();
            results.push_back(std::move(joined));
        }
        handles_.clear();
        co_return results;
    }

    void abort_all() {
        for (auto& handle : handles_) handle.abort();
        handles_.clear();
    }

  private:
    Executor ex_;
    std::vector<JoinHandle<T>> handles_;
};

}  // namespace zm_rt
