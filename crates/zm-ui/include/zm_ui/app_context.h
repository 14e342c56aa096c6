#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "zm_ui/draw/time.h"
#include "zm_ui/main_thread.h"
#include "zm_ui/markdown_converter.h"
#include "zm_ui/platform.h"
#include "zm_ui/sounds.h"
#include "zm_ui/store.h"
#include "zm_ui/stores.h"
#include "zm_ui/support_contacts.h"
#include "zm_ui/task.h"
#include "zm_ui/windows.h"

namespace zm_ui {

class Actions;
class EventPump;
class ShowRequestListener;

// The interface's application context: what the shell's globals would be, held
// in one object that lives on the main thread for the whole run. Tests build one
// with a fake platform and a virtual clock.
class AppContext {
  public:
    AppContext(platform::Platform& platform, draw::TimeSource& time);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    platform::Platform& platform() { return platform_; }
    draw::TimeSource& time() { return time_; }
    const MainThread& main_thread() const { return main_thread_; }
    UpdateQueue& updates() { return updates_; }
    // One update: store notifications go out when the outermost update ends.
    UpdateQueue::Scope update() { return updates_.begin(); }
    std::mt19937_64& random() { return random_; }
    // Turns news and changelog markdown into blocks on its own thread.
    MarkdownConverter& markdown_converter() { return markdown_converter_; }

    bool has_stores() const { return stores_.has_value(); }
    // The stores; reading them before create_stores is a programming error.
    const stores::Stores& stores() const { return *stores_; }
    void install_stores(stores::Stores stores, std::unique_ptr<QObject> owner);

    windows::Windows& windows() { return windows_; }

    // The interface sounds; none before start-up has opened the output.
    const sound::Sounds* sounds() const { return sounds_ ? &*sounds_ : nullptr; }
    sound::Sounds* sounds() { return sounds_ ? &*sounds_ : nullptr; }
    void set_sounds(sound::Sounds sounds) { sounds_ = std::move(sounds); }
    // Installs an empty sound set and opens the audio output off the interface
    // thread; plays before the device is open are dropped. The opening thread is
    // joined when the context goes.
    void open_sounds();
    // What open_sounds opens: the system's device unless a test put its own in.
    void set_audio_opener(sound::OutputOpener open) { audio_opener_ = std::move(open); }

    // The project's copyright notice for the footer (a deployment setting).
    const std::string& copyright_notice() const { return copyright_notice_; }
    void set_copyright_notice(std::string text) { copyright_notice_ = std::move(text); }

    // The support contacts (deployment settings) the support dialog copies.
    const SupportContacts& support_contacts() const { return support_contacts_; }
    void set_support_contacts(SupportContacts contacts) { support_contacts_ = std::move(contacts); }

    // The community pages (deployment settings) the header's links open.
    const CommunityLinks& community_links() const { return community_links_; }
    void set_community_links(CommunityLinks links) { community_links_ = std::move(links); }

    bool reduce_motion() const { return reduce_motion_; }
    void set_reduce_motion(bool on) { reduce_motion_ = on; }

    // Smoke-test state name, and how long the splash is held ("splash@<ms>").
    const std::optional<std::string>& smoke_state() const { return smoke_state_; }
    void set_smoke_state(std::string name) { smoke_state_ = std::move(name); }
    std::optional<std::chrono::milliseconds> splash_hold() const { return splash_hold_; }
    void set_splash_hold(std::chrono::milliseconds hold) { splash_hold_ = hold; }

    // Keeps a task running until it ends or the context goes.
    void detach(Task<> task);

    // Awaitables for foreground tasks.
    template <class T>
    FutureAwaiter<T> wait(zm_rt::Future<T> future) const {
        return FutureAwaiter<T>(main_thread_.poster(), std::move(future));
    }
    template <class T>
    FutureWithinAwaiter<T> wait_within(zm_rt::Future<T> future, std::chrono::nanoseconds limit) {
        return FutureWithinAwaiter<T>(main_thread_.poster(), std::move(future), time_, limit);
    }
    SleepAwaiter sleep(std::chrono::nanoseconds delay) { return SleepAwaiter(time_, delay); }

    // Long-lived parts that run start builds; the context ends them.
    void set_actions(std::unique_ptr<Actions> actions);
    Actions* actions() { return actions_.get(); }
    void set_event_pump(std::unique_ptr<EventPump> pump);
    void set_show_listener(std::unique_ptr<ShowRequestListener> listener);
    bool has_show_listener() const { return show_listener_ != nullptr; }

  private:
    MainThread main_thread_;
    // Posts its results to the main thread, which drops them once closed.
    MarkdownConverter markdown_converter_{main_thread_.poster()};
    platform::Platform& platform_;
    draw::TimeSource& time_;
    UpdateQueue updates_;
    std::mt19937_64 random_;
    std::string copyright_notice_;
    SupportContacts support_contacts_;
    CommunityLinks community_links_;
    bool reduce_motion_ = false;
    std::optional<std::string> smoke_state_;
    std::optional<std::chrono::milliseconds> splash_hold_;
    std::unique_ptr<QObject> store_owner_;
    std::optional<stores::Stores> stores_;
    windows::Windows windows_;
    std::optional<sound::Sounds> sounds_;
    sound::OutputOpener audio_opener_ = sound::system_output();
    std::unique_ptr<sound::OutputOpening> sound_opening_;
    std::unique_ptr<Actions> actions_;
    std::unique_ptr<EventPump> event_pump_;
    std::unique_ptr<ShowRequestListener> show_listener_;
    std::vector<Task<>> detached_;
};

}  // namespace zm_ui
