#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "zm_ui/draw/time.h"

namespace zm_ui::draw {

// A repeating timer without drift or catch-up: the first tick comes one period
// after the start; after a stall it ticks once and continues one period later.
// Dropping it stops it (also from inside its own callback).
class Ticker {
  public:
    Ticker(TimeSource& time, std::chrono::nanoseconds period, std::function<void()> on_tick);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    std::chrono::nanoseconds period() const;

  private:
    struct Loop;
    std::shared_ptr<Loop> loop_;
};

// The period of `rate` frames per second (at least 1).
std::chrono::nanoseconds period_for_rate(std::uint32_t rate);

// A view's own redraw ticker: restarted only when the wanted rate changes.
class TickerSlot {
  public:
    explicit TickerSlot(TimeSource& time) : time_(&time) {}

    // None stops ticking; the running rate keeps the ticker; another restarts it.
    void set_rate(std::optional<std::uint32_t> rate, std::function<void()> on_tick);
    // A fixed period, kept while running.
    void start_period(std::chrono::nanoseconds period, std::function<void()> on_tick);
    void stop();

    bool running() const { return ticker_ != nullptr; }
    std::optional<std::uint32_t> rate() const { return rate_; }

  private:
    TimeSource* time_;
    std::optional<std::uint32_t> rate_;
    std::unique_ptr<Ticker> ticker_;
};

class AnimClock;

// A hold on the shared clock's frames, owned by whatever animates: while it
// holds a rate the clock ticks at least that often. Dropping or clearing it
// releases the hold; holders know nothing of each other, and the clock knows
// nothing of who they are. A hold that outlives its clock does nothing.
class Demand {
  public:
    Demand() = default;
    ~Demand();
    Demand(Demand&& other) noexcept;
    Demand& operator=(Demand&& other) noexcept;
    Demand(const Demand&) = delete;
    Demand& operator=(const Demand&) = delete;

    // Holds `rate` frames per second (0 counts as 1); none releases the hold.
    void set(std::optional<std::uint32_t> rate);
    void clear() { set(std::nullopt); }

    // The rate held, none while released.
    std::optional<std::uint32_t> rate() const { return rate_; }

  private:
    friend class AnimClock;
    Demand(AnimClock& clock, std::uint64_t slot);

    QPointer<AnimClock> clock_;
    std::uint64_t slot_ = 0;
    std::optional<std::uint32_t> rate_;
};

// The one redraw clock of the interface: it ticks at the highest rate any
// held demand asks for and stops when no hold is left. Continuous animations
// observe `ticked`.
class AnimClock : public QObject {
    Q_OBJECT

  public:
    explicit AnimClock(TimeSource& time, QObject* parent = nullptr);
    ~AnimClock() override;

    // A new hold on this clock, released until set.
    Demand demand();

    // The number of holds that ask for frames.
    std::size_t holds() const { return holds_.size(); }
    // The rate the timer runs at, none while stopped.
    std::optional<std::uint32_t> running_rate() const;
    // How often the timer has been (re)started, for tests of the restart rule.
    std::uint64_t starts() const { return starts_; }

  signals:
    void ticked();

  private:
    friend class Demand;
    void hold(std::uint64_t slot, std::optional<std::uint32_t> rate);
    void retune();

    TimeSource* time_;
    std::map<std::uint64_t, std::uint32_t> holds_;
    std::uint64_t next_slot_ = 1;
    std::optional<std::uint32_t> running_rate_;
    std::unique_ptr<Ticker> timer_;
    std::uint64_t starts_ = 0;
};

}  // namespace zm_ui::draw
