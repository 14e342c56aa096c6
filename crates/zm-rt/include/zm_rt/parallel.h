#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zm_rt/semaphore.h"
#include "zm_rt/task.h"
#include "zm_rt/waiter.h"

// Two runners to spread per-item work over the runtime: `run_bounded` starts a
// task per item under a semaphore (checks), `run_windowed` keeps a window of live
// tasks (downloads).
//
// A task that ends without an outcome (it threw, or was destroyed unresumed) is
// never dropped: it counts as a failure of its own item, so results always pair
// with the right items. Name the work and lost callables in a statement of their
// own before awaiting a runner (see zm_rt/asio.h on g++ 12).
namespace zm_rt {

namespace detail {

// Where per-item tasks run: the runtime's own executor, so that they spread over
// its worker threads instead of queueing behind the caller's strand.
Executor task_executor(const Executor& caller);

struct Unresumed {};

// What an exception thrown by the work said; the text, not the exception, is
// handed to the runner's thread.
struct Threw {
    std::string message;
};

// How one task ended: the work's outcome, the exception it threw, or nothing
// because its coroutine was destroyed (an abort at shut-down).
template <class R>
struct Finished {
    std::size_t index = 0;
    std::variant<R, Threw, Unresumed> outcome;
};

// Finished tasks in the order they finished, awaited by the one runner.
template <class R>
class Completions {
  public:
    void push(Finished<R> finished) {
        change_and_wake(*state_, [&] { state_->ready.push_back(std::move(finished)); });
    }

    Awaitable<Finished<R>> next() {
        auto state = state_;
        const std::error_code ec =
            co_await wait_until(state, [](const State& s) { return !s.ready.empty(); });
        if (ec) throw std::system_error(ec);
        std::lock_guard lock(state->mutex);
        Finished<R> taken = std::move(state->ready.front());
        state->ready.pop_front();
        co_return taken;
    }

  private:
    struct State {
        std::mutex mutex;  // guards the fields below
        std::deque<Finished<R>> ready;
        std::shared_ptr<Waiter> waiter;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Reports a task's end exactly once, also when its coroutine is destroyed.
template <class R>
class Reporter {
  public:
    Reporter(std::shared_ptr<Completions<R>> completions, std::size_t index)
        : completions_(std::move(completions)), index_(index) {}
    ~Reporter() {
        if (completions_) completions_->push(Finished<R>{index_, Unresumed{}});
    }
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    void finish(R outcome) {
        std::exchange(completions_, nullptr)->push(Finished<R>{index_, std::move(outcome)});
    }
    void fail(Threw error) {
        std::exchange(completions_, nullptr)->push(Finished<R>{index_, std::move(error)});
    }

  private:
    std::shared_ptr<Completions<R>> completions_;
    std::size_t index_;
};

// What the tasks of one run share: the items (each task reads its own), the work
// and, for checks, the semaphore.
template <class Item, class R, class Work>
struct Shared {
    Shared(std::vector<Item> all, Work w, std::optional<std::size_t> permit_count)
        : items(std::move(all)), work(std::move(w)) {
        if (permit_count) permits.emplace(*permit_count);
    }

    std::vector<Item> items;
    Work work;
    std::optional<Semaphore> permits;
    std::shared_ptr<Completions<R>> completions = std::make_shared<Completions<R>>();
};

template <class Item, class R, class Work>
Awaitable<void> item_task(std::shared_ptr<Shared<Item, R, Work>> shared, std::size_t index) {
    Reporter<R> reporter(shared->completions, index);
    try {
        std::optional<Semaphore::Permit> permit;
        if (shared->permits) permit.emplace(co_await shared->permits->acquire());
        R outcome = co_await std::invoke(shared->work, std::as_const(shared->items[index]));
        reporter.finish(std::move(outcome));
    } catch (...) {
        reporter.fail(Threw{TaskFailure::message_of(std::current_exception())});
    }
}

// The tasks of one run by item index; destroying the set aborts those still
// running, so no task outlives the stage that started it.
class TaskSet {
  public:
    TaskSet() = default;
    ~TaskSet() {
        for (auto& handle : handles_) handle.abort();
    }
    TaskSet(const TaskSet&) = delete;
    TaskSet& operator=(const TaskSet&) = delete;

    void add(JoinHandle<void> handle) { handles_.push_back(std::move(handle)); }

    // Why the task of `index` left no outcome, in the runtime's terms.
    template <class R>
    TaskFailure failure(std::size_t index, const std::variant<R, Threw, Unresumed>& ended) const {
        const std::uint64_t id = handles_[index].id();
        if (const auto* error = std::get_if<Threw>(&ended))
            return TaskFailure::panicked(id, error->message);
        return TaskFailure::cancelled(id);
    }

  private:
    std::vector<JoinHandle<void>> handles_;
};

template <class Work, class Item>
using WorkOutcome = typename detail::AwaitableValue<std::invoke_result_t<Work&, const Item&>>::type;

}  // namespace detail

// One task per item, all started at once; at most max(permits, 1) of them run
// their work at a time. `work(const Item&)` returns the item's outcome (an
// Awaitable); `lost(const Item&, const TaskFailure&)` gives the outcome of
// an item whose task ended without one. Outcomes come back in item order.
template <class Item, class Work, class Lost, class Out = detail::WorkOutcome<Work, Item>>
Awaitable<std::vector<Out>> run_bounded(std::vector<Item> items, std::size_t permits, Work work,
                                        Lost lost) {
    std::vector<Out> outcomes;
    if (items.empty()) co_return outcomes;
    const std::size_t count = items.size();
    const auto ex = detail::task_executor(co_await asio::this_coro::executor);
    auto shared = std::make_shared<detail::Shared<Item, Out, Work>>(
        std::move(items), std::move(work), std::max<std::size_t>(permits, 1));
    detail::TaskSet tasks;
    for (std::size_t i = 0; i < count; ++i) tasks.add(spawn(ex, detail::item_task(shared, i)));

    std::vector<std::optional<Out>> slots(count);
    for (std::size_t finished_count = 0; finished_count < count; ++finished_count) {
        auto finished = co_await shared->completions->next();
        auto& slot = slots[finished.index];
        if (auto* outcome = std::get_if<Out>(&finished.outcome)) {
            slot.emplace(std::move(*outcome));
        } else {
            slot.emplace(lost(std::as_const(shared->items[finished.index]),
                              tasks.failure<Out>(finished.index, finished.outcome)));
        }
    }
    outcomes.reserve(count);
    for (auto& slot : slots) outcomes.push_back(std::move(*slot));
    co_return outcomes;
}

template <class Item, class E>
struct WindowedOutcome {
    std::vector<Item> done;                  // succeeded, in finish order
    std::vector<std::pair<Item, E>> failed;  // collect mode only, in finish order
};

namespace detail {

template <class>
struct VoidExpectedError;
template <class E>
struct VoidExpectedError<std::expected<void, E>> {
    using type = E;
};

template <class Work, class Item>
using WindowError = typename VoidExpectedError<WorkOutcome<Work, Item>>::type;

// An error type that can carry a plain text (`E::other(text)`).
template <class E>
concept OtherFromText = requires(std::string text) {
    { E::other(std::move(text)) } -> std::same_as<E>;
};

}  // namespace detail

// At most max(window, 1) tasks alive; the next item starts when one finishes.
// `work(const Item&)` returns an Awaitable of std::expected<void, E>.
// Stop mode (collect_failures false): after the first failure no further item
// starts, the running ones are awaited, and that first failure is the result.
// Collect mode: every item runs and failures are collected. A task that ends
// without an outcome fails its item with `lost(const Item&, const TaskFailure&)`.
template <class Item, class Work, class Lost, class E = detail::WindowError<Work, Item>>
Awaitable<std::expected<WindowedOutcome<Item, E>, E>> run_windowed(std::vector<Item> items,
                                                                   std::size_t window,
                                                                   bool collect_failures, Work work,
                                                                   Lost lost) {
    using Result = std::expected<void, E>;
    window = std::max<std::size_t>(window, 1);
    WindowedOutcome<Item, E> outcome;
    if (items.empty()) co_return outcome;
    const std::size_t count = items.size();
    const auto ex = detail::task_executor(co_await asio::this_coro::executor);
    auto shared = std::make_shared<detail::Shared<Item, Result, Work>>(
        std::move(items), std::move(work), std::nullopt);
    detail::TaskSet tasks;
    std::optional<E> first_failure;
    std::size_t next = 0;
    std::size_t live = 0;
    for (;;) {
        while (live < window && next < count && (collect_failures || !first_failure)) {
            tasks.add(spawn(ex, detail::item_task(shared, next++)));
            ++live;
        }
        if (live == 0) break;
        auto finished = co_await shared->completions->next();
        --live;
        Result result = Result{};
        if (auto* ended = std::get_if<Result>(&finished.outcome)) {
            result = std::move(*ended);
        } else {
            result = std::unexpected(lost(std::as_const(shared->items[finished.index]),
                                          tasks.failure<Result>(finished.index, finished.outcome)));
        }
        Item& item = shared->items[finished.index];
        if (result) {
            outcome.done.push_back(std::move(item));
        } else if (collect_failures) {
            outcome.failed.emplace_back(std::move(item), std::move(result.error()));
        } else if (!first_failure) {
            first_failure = std::move(result.error());
        }
    }
    if (first_failure) co_return std::unexpected(std::move(*first_failure));
    co_return outcome;
}

// The same where the error type carries a text: a task that ends without an
// outcome fails its item with `E::other(<the runtime's text for the failure>)`.
template <class Item, class Work, class E = detail::WindowError<Work, Item>>
requires detail::OtherFromText<E> Awaitable<std::expected<WindowedOutcome<Item, E>, E>>
run_windowed(std::vector<Item> items, std::size_t window, bool collect_failures, Work work) {
    auto lost = [](const Item&, const TaskFailure& failure) { return E::other(failure.display()); };
    co_return co_await run_windowed(std::move(items), window, collect_failures, std::move(work),
                                    std::move(lost));
}

}  // namespace zm_rt
