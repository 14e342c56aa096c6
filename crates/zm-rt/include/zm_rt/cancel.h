#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zm_rt/asio.h"
#include "zm_rt/waiter.h"

namespace zm_rt {

struct Cancelled {};

// A shared, thread-safe cancellation token. Cancelling wakes every waiter, later
// waits return at once, and child tokens are cancelled with their parent (a
// child's own cancellation does not reach the parent).
class CancellationToken {
  public:
    CancellationToken();

    void cancel() const;
    bool is_cancelled() const;

    // A new token cancelled together with this one.
    CancellationToken child() const;

    // Calls `callback` once on cancellation (at once, on this thread, when already
    // cancelled). The registration ends when the returned object is destroyed.
    class Registration;
    [[nodiscard]] Registration on_cancel(std::function<void()> callback) const;

    // Completes when the token is cancelled.
    Awaitable<void> cancelled() const;

  private:
    struct Node;
    explicit CancellationToken(std::shared_ptr<Node> node) : node_(std::move(node)) {}
    std::shared_ptr<Node> node_;
};

class CancellationToken::Registration {
  public:
    Registration() = default;
    Registration(std::weak_ptr<Node> node, std::uint64_t id) : node_(std::move(node)), id_(id) {}
    ~Registration();
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;

  private:
    std::weak_ptr<Node> node_;
    std::uint64_t id_ = 0;
};

// Runs `op` until it finishes or `token` is cancelled; on cancellation the
// operation `op` is awaiting is cancelled and the result is Cancelled.
template <class T>
Awaitable<std::expected<T, Cancelled>> until_cancelled(CancellationToken token, Awaitable<T> op) {
    if (token.is_cancelled()) co_return std::unexpected(Cancelled{});
    // The operation runs on the caller's executor (a task's strand), and the
    // signal is emitted there too: a cancellation signal is not thread-safe.
    auto ex = co_await asio::this_coro::executor;
    auto signal = std::make_shared<asio::cancellation_signal>();
    auto registration = token.on_cancel(
        [ex, signal] { asio::post(ex, [signal] { signal->emit(asio::cancellation_type::all); }); });
    try {
        if constexpr (std::is_void_v<T>) {
            co_await asio::co_spawn(
                ex, std::move(op),
                asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable_t<Executor>{}));
            co_return std::expected<T, Cancelled>{};
        } else {
            co_return co_await asio::co_spawn(
                ex, std::move(op),
                asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable_t<Executor>{}));
        }
    } catch (const std::system_error&) {
        if (token.is_cancelled()) co_return std::unexpected(Cancelled{});
        throw;
    }
}

}  // namespace zm_rt
