#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zm_core/types.h"

namespace zm_core {

// How the splash window shows a status line.
enum class StatusFlag : std::uint8_t { Normal = 0, Error = 1 };

// Which output of the game a line came from.
enum class OutputStream : std::uint8_t { Stdout = 0, Stderr = 1 };

// Where a launch stands, in the interface's own order of its progress views.
enum class LaunchPhase : std::uint8_t {
    DownloadingMods = 0,
    LoadingResources = 1,
    InstallingMods = 2,
    InstallingJava = 3,
    Failed = 4,
    Checking = 5,
    Launching = 6,
};

// What the interface does with the launcher's windows.
enum class WindowAction : std::uint8_t { Hide = 0, Show = 1, Quit = 2 };

namespace event {
struct StartupProgress {
    std::uint8_t percent = 0;
    std::string text;
};
struct StartupStatus {
    StatusFlag flag = StatusFlag::Normal;
    std::string text;
};
struct ReconnectScheduled {
    std::uint32_t seconds = 30;
    std::uint32_t interval = 30;
};
struct BackOnline {};
struct LaunchProgress {
    std::optional<double> remaining;
    std::string title;
    std::string status;
    std::string detail;
    double percent = 0;
    double percent_again = 0;
    double speed = 0;
    bool transfer = false;
    bool launching = false;
    LaunchPhase phase = LaunchPhase::DownloadingMods;
};
struct GameOutput {
    OutputStream stream = OutputStream::Stdout;
    std::string line;
};
struct GameRunning {};
struct GameExited {};
struct AddonProgress {
    std::uint8_t percent = 0;  // 0..100
    double speed = 0;          // MiB/s
    std::string slug;
};
struct SignedIn {
    std::string account;
    MinecraftProfile profile;
};
struct WindowCommand {
    WindowAction action = WindowAction::Hide;
};
struct Alert {
    std::string title;
    std::string message;
    std::optional<std::string> detail;
    std::uint64_t id = 0;
    bool blocking = false;
};
}  // namespace event

// What the core tells the interface without being asked; the index is the tag.
using CoreEvent =
    std::variant<event::StartupProgress, event::StartupStatus, event::ReconnectScheduled,
                 event::BackOnline, event::LaunchProgress, event::GameOutput, event::GameRunning,
                 event::GameExited, event::AddonProgress, event::SignedIn, event::WindowCommand,
                 event::Alert>;

namespace detail {
struct EventChannel;
}

// One subscriber's end of an unbounded channel of events.
class EventReceiver {
  public:
    EventReceiver() = default;  // closed
    explicit EventReceiver(std::shared_ptr<detail::EventChannel> channel);
    ~EventReceiver();
    EventReceiver(EventReceiver&&) noexcept;
    EventReceiver& operator=(EventReceiver&&) noexcept;

    // The next event if one is queued.
    std::optional<CoreEvent> try_recv();
    // Waits up to `timeout` for the next event.
    std::optional<CoreEvent> recv_for(std::chrono::milliseconds timeout);
    // Called (from the emitting thread) whenever an event is queued; the
    // interface uses it to wake its main thread. Replaces an earlier notifier.
    void set_notifier(std::function<void()> notify);
    // No sender is left and nothing is queued.
    bool is_closed() const;

  private:
    std::shared_ptr<detail::EventChannel> channel_;
};

// The broadcast point: every subscriber gets each event, in emission order.
class EventBus {
  public:
    void publish(const CoreEvent& event);
    EventReceiver subscribe();
    // Closes every channel (their receivers then report the end).
    ~EventBus();

  private:
    std::mutex mutex_;  // guards senders_; held for a whole emission
    std::vector<std::shared_ptr<detail::EventChannel>> senders_;
};

}  // namespace zm_core
