#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace zm_ui::draw {

// Monotonic instants; the drawing code never reads the wall clock.
using Instant = std::chrono::steady_clock::time_point;

// A pending one-shot callback; dropping the handle cancels it.
class TimerHandle {
  public:
    TimerHandle() = default;
    explicit TimerHandle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    TimerHandle(TimerHandle&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { reset(); }

    void reset();
    bool armed() const { return static_cast<bool>(cancel_); }

  private:
    std::function<void()> cancel_;
};

// Time and timers of the user-interface thread. Production code uses
// `system_time()`; tests drive a `VirtualTime`.
class TimeSource {
  public:
    virtual ~TimeSource() = default;
    virtual Instant now() const = 0;
    // Runs `callback` on the UI thread once the deadline has passed, unless the
    // handle is dropped first. A deadline in the past fires on the next turn.
    [[nodiscard]] virtual TimerHandle call_at(Instant deadline, std::function<void()> callback) = 0;
};

// steady_clock with Qt precise timers.
TimeSource& system_time();

// A manual clock: time moves only when the test moves it.
class VirtualTime final : public TimeSource {
  public:
    VirtualTime();

    Instant now() const override { return now_; }
    TimerHandle call_at(Instant deadline, std::function<void()> callback) override;

    // Moves time forward, firing each due timer at its own deadline in order
    // (timers armed while advancing fire too when they fall inside the span).
    void advance(std::chrono::nanoseconds span);
    // Moves time forward at once and then fires what is due, all at the new
    // instant: a stalled event loop.
    void jump(std::chrono::nanoseconds span);
    std::size_t pending() const;

  private:
    void fire_due();

    struct Entry {
        std::function<void()> callback;
        std::shared_ptr<bool> alive;
    };
    Instant now_;
    std::uint64_t next_seq_ = 0;
    std::map<std::pair<Instant, std::uint64_t>, Entry> timers_;
};

}  // namespace zm_ui::draw
