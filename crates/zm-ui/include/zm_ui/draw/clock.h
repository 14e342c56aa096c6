#pragma once

#include <QObject>
#include <chrono>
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

// Who asks the shared clock for frames.
enum class DemandKey : std::uint8_t { Background = 0, Halo = 1, Status = 2, Loading = 3, Play = 4 };

// The one redraw clock of the interface: it ticks at the highest rate any
// demand asks for and stops when no demand is left. Continuous animations
// observe `ticked`.
class AnimClock : public QObject {
    Q_OBJECT

  public:
    explicit AnimClock(TimeSource& time, QObject* parent = nullptr);
    ~AnimClock() override;

    // Adds or replaces the key's demand (a rate of 0 counts as 1), or removes it.
    void set_demand(DemandKey key, std::optional<std::uint32_t> rate);
    // The same with an activity flag: inactive removes the demand.
    void set_demand(DemandKey key, bool active, std::uint32_t rate);

    std::optional<std::uint32_t> demand(DemandKey key) const;
    // The rate the timer runs at, none while stopped.
    std::optional<std::uint32_t> running_rate() const;
    // How often the timer has been (re)started, for tests of the restart rule.
    std::uint64_t starts() const { return starts_; }

  signals:
    void ticked();

  private:
    TimeSource* time_;
    std::map<DemandKey, std::uint32_t> demands_;
    std::optional<std::uint32_t> running_rate_;
    std::unique_ptr<Ticker> timer_;
    std::uint64_t starts_ = 0;
};

}  // namespace zm_ui::draw
