/*
 * Supplies two clocks that run callbacks at a deadline: one relies on Qt timers and real time, the
 * other keeps its own time, which callers move forward. Both return a TimerHandle wrapping a
 * cancel function. Virtual timers sit in a map ordered by deadline and then by sequence number, so
 * equal deadlines fire in the order they were added.
 */
#include "zm_ui/draw/time.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace zm_ui::draw {

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        reset();
        cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
}

void TimerHandle::reset() {
    // cancel_ is emptied before the call, so a repeated reset does nothing, even from inside the
    // cancel function.
    if (auto cancel = std::exchange(cancel_, {})) cancel();
}

namespace {

class SystemTime final : public TimeSource {
  public:
    Instant now() const override { return std::chrono::steady_clock::now(); }

    TimerHandle call_at(Instant deadline, std::function<void()> callback) override {
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // Rounded up so the timer is not set short: 1.2 ms left becomes 2 ms. A past deadline
        // gives a negative wait, raised to zero below.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
        QObject::connect(timer, &QTimer::timeout, timer, [timer, callback = std::move(callback)] {
            // The callback may drop the handle; the timer goes once control is back here.
            timer->deleteLater();
            callback();
        });
        timer->start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)));
        QPointer<QTimer> guard(timer);
        return TimerHandle([guard] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        });
    }
};

}  // namespace

TimeSource& system_time() {
    static SystemTime time;  // stateless
    return time;
}

VirtualTime::VirtualTime() : now_(Instant{} + std::chrono::hours(1)) {}

TimerHandle VirtualTime::call_at(Instant deadline, std::function<void()> callback) {
    // Cancelling only clears this shared flag; the entry stays in the map until its deadline is
    // reached.
    auto alive = std::make_shared<bool>(true);
    timers_.emplace(std::pair{deadline, next_seq_++}, Entry{std::move(callback), alive});
    return TimerHandle([alive] { *alive = false; });
}

void VirtualTime::advance(std::chrono::nanoseconds span) {
    const Instant end = now_ + span;
    while (!timers_.empty() && timers_.begin()->first.first <= end) {
        // Taken out before it runs, so a callback may add timers; one due by `end` still fires in
        // this advance.
        auto node = timers_.extract(timers_.begin());
        now_ = std::max(now_, node.key().first);
        if (*node.mapped().alive) node.mapped().callback();
    }
    now_ = end;
}

void VirtualTime::jump(std::chrono::nanoseconds span) {
    now_ += span;
    fire_due();
}

void VirtualTime::fire_due() {
    while (!timers_.empty() && timers_.begin()->first.first <= now_) {
        // Callbacks here see the time after the jump: timers at +10 and +20 ms both read +30 after
        // jump(30 ms), where advance would show each its own deadline.
        auto node = timers_.extract(timers_.begin());
        if (*node.mapped().alive) node.mapped().callback();
    }
}

std::size_t VirtualTime::pending() const {
    std::size_t n = 0;
    for (const auto& [key, entry] : timers_) n += *entry.alive ? 1 : 0;
    return n;
}

}  // namespace zm_ui::draw
