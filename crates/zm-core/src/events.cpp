/*
 * Delivers events from one bus to many receivers, each through a channel of its own with a queue,
 * a lock and a wake-up. publish() copies the event into the channels, and a receiver takes from
 * the front of its queue. Both ends share the channel, so it outlives whichever goes first, and
 * the two alive flags tell the survivor.
 */
#include "zm_core/events.h"

#include <chrono>
#include <condition_variable>

namespace zm_core {

namespace detail {

struct EventChannel {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<CoreEvent> queue;
    std::function<void()> notify;
    bool sender_alive = true;
    bool receiver_alive = true;
};

}  // namespace detail

EventReceiver::EventReceiver(std::shared_ptr<detail::EventChannel> channel)
    : channel_(std::move(channel)) {}

EventReceiver::~EventReceiver() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_alive = false;
}

EventReceiver::EventReceiver(EventReceiver&&) noexcept = default;

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
    if (this != &other) {
        // The old channel moves into a temporary whose destructor marks it as left. A plain
        // pointer assignment would leave receiver_alive true, and publish() would go on filling a
        // queue nobody reads.
        EventReceiver dropped(std::move(*this));
        channel_ = std::move(other.channel_);
    }
    return *this;
}

std::optional<CoreEvent> EventReceiver::try_recv() {
    if (!channel_) return std::nullopt;
    std::lock_guard lock(channel_->mutex);
    if (channel_->queue.empty()) return std::nullopt;
    CoreEvent event = std::move(channel_->queue.front());
    channel_->queue.pop_front();
    return event;
}

std::optional<CoreEvent> EventReceiver::recv_for(std::chrono::milliseconds timeout) {
    if (!channel_) return std::nullopt;
    std::unique_lock lock(channel_->mutex);
    // Ends on an event, a closed bus or the timeout. The last two both give nullopt, and
    // is_closed() tells them apart; events queued before the bus went are still handed out.
    channel_->cv.wait_for(lock, timeout,
                          [&] { return !channel_->queue.empty() || !channel_->sender_alive; });
    if (channel_->queue.empty()) return std::nullopt;
    CoreEvent event = std::move(channel_->queue.front());
    channel_->queue.pop_front();
    return event;
}

void EventReceiver::set_notifier(std::function<void()> notify) {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    channel_->notify = std::move(notify);
}

bool EventReceiver::is_closed() const {
    if (!channel_) return true;
    std::lock_guard lock(channel_->mutex);
    return !channel_->sender_alive && channel_->queue.empty();
}

void EventBus::publish(const CoreEvent& event) {
    std::lock_guard lock(mutex_);
    // Delivery happens inside the predicate, and returning true drops the channel from the bus.
    std::erase_if(senders_, [&](const std::shared_ptr<detail::EventChannel>& channel) {
        std::function<void()> notify;
        {
            std::lock_guard channel_lock(channel->mutex);
            if (!channel->receiver_alive) return true;  // the subscriber left
            channel->queue.push_back(event);            // each subscriber its own copy
            notify = channel->notify;
        }
        channel->cv.notify_one();
        // The channel lock is free here, so the callback may call try_recv(), but mutex_ is still
        // held, so it must not publish or subscribe on this bus.
        if (notify) notify();
        return false;
    });
}

EventReceiver EventBus::subscribe() {
    auto channel = std::make_shared<detail::EventChannel>();
    std::lock_guard lock(mutex_);
    senders_.push_back(channel);
    return EventReceiver(channel);
}

EventBus::~EventBus() {
    for (auto& channel : senders_) {
        std::lock_guard lock(channel->mutex);
        channel->sender_alive = false;
        channel->cv.notify_all();
    }
}

}  // namespace zm_core
