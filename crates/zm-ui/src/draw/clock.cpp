/*
 * Turns one-shot timers into steady ticks and shares one ticker among the holders of a clock. A
 * Ticker re-arms its loop on each firing. TickerSlot keeps at most one Ticker, started by rate or
 * by period. Each Demand records its rate in the AnimClock under its own slot, and the clock ticks
 * at the highest rate held, or not at all when none is.
 */
#include "zm_ui/draw/clock.h"

#include <algorithm>
#include <utility>

namespace zm_ui::draw {

struct Ticker::Loop : std::enable_shared_from_this<Loop> {
    TimeSource* time;
    std::chrono::nanoseconds period;
    std::function<void()> on_tick;
    Instant deadline;
    TimerHandle timer;
    bool stopped = false;

    void arm() {
        // A strong capture would let the pending callback keep the loop alive after its Ticker is
        // gone.
        std::weak_ptr<Loop> weak = shared_from_this();
        timer = time->call_at(deadline, [weak] {
            if (auto self = weak.lock()) self->fire();
        });
    }

    void fire() {
        if (stopped) return;
        const Instant now = time->now();
        deadline += period;
        // Stepping from the old deadline keeps lateness from adding up; missed ticks are skipped,
        // not replayed. With a 10 ms period and a deadline of 100, firing at 104 gives 110, but
        // firing at 125 gives 135.
        if (deadline <= now) deadline = now + period;
        // Arm before notifying: the callback may drop the ticker.
        arm();
        // Holds the loop, and the running callback in it, until on_tick returns, even if that
        // destroys the Ticker.
        auto keep = shared_from_this();
        on_tick();
    }
};

Ticker::Ticker(TimeSource& time, std::chrono::nanoseconds period, std::function<void()> on_tick)
    : loop_(std::make_shared<Loop>()) {
    loop_->time = &time;
    loop_->period = std::max(period, std::chrono::nanoseconds(1));
    loop_->on_tick = std::move(on_tick);
    loop_->deadline = time.now() + loop_->period;
    loop_->arm();
}

Ticker::~Ticker() {
    loop_->stopped = true;
    loop_->timer.reset();
}

std::chrono::nanoseconds Ticker::period() const {
    return loop_->period;
}

// Rate 0 counts as 1, which avoids dividing by zero; 60 gives 16,666,667 ns.
std::chrono::nanoseconds period_for_rate(std::uint32_t rate) {
    const double seconds = 1.0 / static_cast<double>(std::max<std::uint32_t>(rate, 1));
    return std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

void TickerSlot::set_rate(std::optional<std::uint32_t> rate, std::function<void()> on_tick) {
    if (!rate) {
        stop();
        return;
    }
    // An unchanged rate keeps the running ticker, its phase and its earlier callback; the new
    // on_tick is dropped.
    if (ticker_ && rate_ == rate) return;
    auto next = std::make_unique<Ticker>(*time_, period_for_rate(*rate), std::move(on_tick));
    ticker_ = std::move(next);
    rate_ = rate;
}

void TickerSlot::start_period(std::chrono::nanoseconds period, std::function<void()> on_tick) {
    // An empty rate_ marks a ticker started by period, so one started by rate is replaced even if
    // the periods match.
    if (ticker_ && !rate_ && ticker_->period() == period) return;
    ticker_ = std::make_unique<Ticker>(*time_, period, std::move(on_tick));
    rate_.reset();
}

void TickerSlot::stop() {
    ticker_.reset();
    rate_.reset();
}

Demand::Demand(AnimClock& clock, std::uint64_t slot) : clock_(&clock), slot_(slot) {}

Demand::~Demand() {
    clear();
}

Demand::Demand(Demand&& other) noexcept
    : clock_(std::move(other.clock_)),
      slot_(std::exchange(other.slot_, 0)),
      rate_(std::exchange(other.rate_, std::nullopt)) {
    other.clock_.clear();
}

Demand& Demand::operator=(Demand&& other) noexcept {
    if (this != &other) {
        clear();
        clock_ = std::move(other.clock_);
        other.clock_.clear();
        slot_ = std::exchange(other.slot_, 0);
        rate_ = std::exchange(other.rate_, std::nullopt);
    }
    return *this;
}

void Demand::set(std::optional<std::uint32_t> rate) {
    // Raised before comparing, so 0 after 1 is no change.
    if (rate) rate = std::max<std::uint32_t>(*rate, 1);
    if (rate == rate_) return;
    rate_ = rate;
    if (clock_) clock_->hold(slot_, rate_);
}

AnimClock::AnimClock(TimeSource& time, QObject* parent) : QObject(parent), time_(&time) {}

AnimClock::~AnimClock() = default;

Demand AnimClock::demand() {
    return Demand(*this, next_slot_++);
}

void AnimClock::hold(std::uint64_t slot, std::optional<std::uint32_t> rate) {
    if (rate) {
        holds_[slot] = *rate;
    } else {
        holds_.erase(slot);
    }
    retune();
}

void AnimClock::retune() {
    if (holds_.empty()) {
        timer_.reset();
        running_rate_.reset();
        return;
    }
    const std::uint32_t highest =
        std::max_element(holds_.begin(), holds_.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->second;
    // Restarting would shift the phase, so it happens only when the maximum changes: with 60 held,
    // adding 30 does nothing, while releasing the 60 restarts at 30.
    if (timer_ && running_rate_ == highest) return;
    auto next =
        std::make_unique<Ticker>(*time_, period_for_rate(highest), [this] { emit ticked(); });
    timer_ = std::move(next);
    running_rate_ = highest;
    ++starts_;
}

std::optional<std::uint32_t> AnimClock::running_rate() const {
    return running_rate_;
}

}  // namespace zm_ui::draw
