/*
 * Carries show requests between threads as a counter, since a request has no content beyond having
 * been made. Both ends share one state object, and its mutex guards the counter and the two alive
 * flags. Destroying an end clears its flag, which makes later sends fail or lets a waiting
 * receiver give up. Requests already counted can still be received after the sender is gone.
 */
#include "zm_platform/show_requests.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zm_platform {

namespace detail {

struct ShowChannelState {
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t pending = 0;
    bool sender_alive = true;
    bool receiver_alive = true;
};

}  // namespace detail

std::pair<ShowRequestSender, ShowRequestReceiver> make_show_request_channel() {
    auto state = std::make_shared<detail::ShowChannelState>();
    return {ShowRequestSender(state), ShowRequestReceiver(state)};
}

ShowRequestSender::ShowRequestSender(std::shared_ptr<detail::ShowChannelState> state)
    : state_(std::move(state)) {}

ShowRequestSender::~ShowRequestSender() {
    // A moved-from sender has no state and must not close the channel it gave away.
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
    state_->cv.notify_all();
}

ShowRequestSender& ShowRequestSender::operator=(ShowRequestSender&& other) noexcept {
    if (this != &other) {
        // Takes over the old state, so its destructor closes the old channel when this block ends.
        ShowRequestSender dropped(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

bool ShowRequestSender::send() {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    ++state_->pending;
    state_->cv.notify_one();
    return true;
}

ShowRequestReceiver::ShowRequestReceiver(std::shared_ptr<detail::ShowChannelState> state)
    : state_(std::move(state)) {}

ShowRequestReceiver::~ShowRequestReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    // Nothing waits for this flag, so no notification is needed; send checks it under the lock.
    state_->receiver_alive = false;
}

ShowRequestReceiver& ShowRequestReceiver::operator=(ShowRequestReceiver&& other) noexcept {
    if (this != &other) {
        ShowRequestReceiver dropped(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

bool ShowRequestReceiver::try_recv() {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (state_->pending == 0) return false;
    --state_->pending;
    return true;
}

bool ShowRequestReceiver::recv_for(std::chrono::milliseconds timeout) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    // The predicate covers spurious wakeups and requests counted before the wait began.
    state_->cv.wait_for(lock, timeout,
                        [&] { return state_->pending > 0 || !state_->sender_alive; });
    // Reached after a timeout or when the sender left; is_closed tells the two apart.
    if (state_->pending == 0) return false;
    --state_->pending;
    return true;
}

bool ShowRequestReceiver::is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->sender_alive && state_->pending == 0;
}

}  // namespace zm_platform
