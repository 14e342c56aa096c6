#pragma once

#include <chrono>
#include <memory>
#include <utility>

namespace zm_platform {

// An unbounded channel of "bring the window forward" requests from the
// single-instance listener to the user interface. Requests carry no data.
class ShowRequestSender;
class ShowRequestReceiver;

std::pair<ShowRequestSender, ShowRequestReceiver> make_show_request_channel();

namespace detail {
struct ShowChannelState;
}

class ShowRequestSender {
  public:
    ShowRequestSender() = default;
    ~ShowRequestSender();
    ShowRequestSender(ShowRequestSender&&) noexcept = default;
    ShowRequestSender& operator=(ShowRequestSender&&) noexcept;

    // Queues one request and wakes a waiting receiver; never blocks. False when the
    // receiving end is gone (the request is discarded).
    bool send();

  private:
    friend std::pair<ShowRequestSender, ShowRequestReceiver> make_show_request_channel();
    explicit ShowRequestSender(std::shared_ptr<detail::ShowChannelState> state);
    std::shared_ptr<detail::ShowChannelState> state_;
};

// A default-constructed receiver has no sender: it is closed from the start.
class ShowRequestReceiver {
  public:
    ShowRequestReceiver() = default;
    ~ShowRequestReceiver();
    ShowRequestReceiver(ShowRequestReceiver&&) noexcept = default;
    ShowRequestReceiver& operator=(ShowRequestReceiver&&) noexcept;

    // Takes one pending request, if any.
    bool try_recv();
    // Waits up to `timeout` for a request; false on time-out or when closed and empty.
    bool recv_for(std::chrono::milliseconds timeout);
    // No sender remains and nothing is pending.
    bool is_closed() const;

  private:
    friend std::pair<ShowRequestSender, ShowRequestReceiver> make_show_request_channel();
    explicit ShowRequestReceiver(std::shared_ptr<detail::ShowChannelState> state);
    std::shared_ptr<detail::ShowChannelState> state_;
};

}  // namespace zm_platform
