/*
 * Brings core events and show requests to the main thread and applies them to stores and windows.
 * For events, a notifier posts a wake-up, drain empties the receiver, and apply_event picks the
 * action by event type. Show requests are polled on a separate thread, which posts one call for
 * each. Posted calls hold weak references to a shared State, so a call that runs after its owner
 * is gone does nothing.
 */
#include "event_pump.h"

#include <fmt/format.h>

#include <atomic>
#include <variant>

#include "zm_platform/joining_thread.h"
#include "zm_ui/app_context.h"
#include "zm_ui/windows.h"

namespace zm_ui {

namespace {

namespace event = zm_core::event;
using zm_core::ShutdownReason;

// Merges several lambdas into one visitor. std::visit needs a match for each alternative, so an
// event type added without a handler fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

void apply_window_command(AppContext& app, zm_core::WindowAction action) {
    switch (action) {
        case zm_core::WindowAction::Hide:
            windows::hide_main_window(app);
            break;
        case zm_core::WindowAction::Show:
            windows::show_main_window(app);
            break;
        default:
            // Quit; an unknown command quits as well.
            windows::request_quit(app, ShutdownReason::AppQuit);
            break;
    }
}

}  // namespace

void apply_event(AppContext& app, const zm_core::CoreEvent& core_event) {
    // Held until the function returns, so all changes made for one event fall within a single
    // update.
    auto scope = app.update();
    const auto& stores = app.stores();
    std::visit(
        Overloaded{
            [&](const event::StartupProgress& e) {
                stores.splash->apply_progress(e.percent, e.text);
            },
            [&](const event::StartupStatus& e) { stores.splash->apply_status(e.flag, e.text); },
            [&](const event::ReconnectScheduled& e) {
                stores.offline->start_countdown(e.seconds, e.interval);
            },
            [&](const event::BackOnline&) { stores.offline->back_online(); },
            [&](const event::LaunchProgress& e) { stores.launch->apply_progress(e); },
            [&](const event::GameOutput& e) { stores.launch->apply_game_output(e.stream, e.line); },
            [&](const event::GameRunning&) {
                stores.background->set_game_running(true);
                stores.launch->apply_game_running();
                state::overlay::close_progress(app);
            },
            [&](const event::GameExited&) {
                // Mirrors GameRunning. Closing the progress overlay here too covers a game that
                // exits without having been reported as running.
                stores.background->set_game_running(false);
                stores.launch->apply_game_exited();
                state::overlay::close_progress(app);
            },
            [&](const event::SignedIn& e) {
                stores.auth->apply_signed_in(state::auth::AuthAccount{e.account, e.profile});
            },
            [&](const event::WindowCommand& e) { apply_window_command(app, e.action); },
            [&](const event::Alert& e) { app.detach(show_alert_task(app, e, stores.backend)); },
            [&](const event::AddonProgress& e) {
                stores.addons->apply_progress(e.slug, e.percent);
            },
        },
        core_event);
}

// Kept apart from the pump and shared, so the notifier and posted calls can test through a
// weak_ptr whether it still exists.
struct EventPump::State {
    AppContext* app;
    zm_core::EventReceiver events;
    std::atomic<bool> wake_posted{false};

    void drain() {
        // Cleared before the queue is read, so an event arriving during the drain can post another
        // wake-up. Clearing it afterwards could leave that event queued with no wake-up on the
        // way. At worst the extra one finds nothing to do.
        wake_posted.store(false);
        while (auto next = events.try_recv()) apply_event(*app, *next);
    }
};

EventPump::EventPump(AppContext& app, zm_core::EventReceiver events)
    : state_(std::make_shared<State>(&app, std::move(events))) {
    // One wake-up is posted at a time; the drain takes whatever has queued since.
    state_->events.set_notifier([weak = std::weak_ptr(state_), post = app.main_thread().poster()] {
        auto state = weak.lock();
        // exchange returns the earlier value, so of three events queued before a drain the first
        // posts and the other two return here.
        if (!state || state->wake_posted.exchange(true)) return;
        post([weak] {
            if (auto live = weak.lock()) live->drain();
        });
    });
    // Events that came before the notifier was in place.
    state_->drain();
}

EventPump::~EventPump() {
    // Prevents further wake-ups; one already posted finds its weak_ptr expired once state_ is
    // released.
    state_->events.set_notifier(nullptr);
}

void event_pump(AppContext& app, zm_core::EventReceiver events) {
    // The app owns the pump from here on, and the raw app pointer in State refers back to that
    // owner.
    app.set_event_pump(std::make_unique<EventPump>(app, std::move(events)));
}

std::string alert_text(const event::Alert& alert) {
    // Without a detail the heading is dropped as well, leaving the message alone.
    if (!alert.detail) return alert.message;
    return fmt::format("{}\n\nПодробности:\n{}", alert.message, *alert.detail);
}

// The alert and backend are taken by value because the coroutine still needs them after it
// suspends. `app` is only a reference, so it must outlive the task.
Task<> show_alert_task(AppContext& app, event::Alert alert,
                       std::shared_ptr<zm_core::LauncherBackend> backend) {
    platform::MessageBox box{alert.title, alert_text(alert), true};
    // Every alert is shown as critical with one OK button, whatever its level.
    // A named awaiter: g++ 12 mishandles lambda temporaries inside co_await.
    CallbackAwaiter<std::monostate> dismissed([&app, box = std::move(box)](auto done) mutable {
        // The box is moved out, so this starter can be used only once. Calling done resumes the
        // task when the dialog reports back.
        app.platform().show_message_box(std::move(box),
                                        [done = std::move(done)]() mutable { done({}); });
    });
    co_await dismissed;
    // Acknowledged whatever the dialog returned: a core task may be waiting.
    if (backend) backend->acknowledge_alert(alert.id);
}

struct ShowRequestListener::State {
    AppContext* app;
    zm_platform::JoiningThread waiter;
};

ShowRequestListener::ShowRequestListener(AppContext& app, zm_platform::ShowRequestReceiver requests)
    : state_(std::make_shared<State>(&app, zm_platform::JoiningThread())) {
    using namespace std::chrono_literals;
    // State begins with an empty thread and gets the real one here, because the lambda needs a
    // weak_ptr to a State that already exists.
    state_->waiter = zm_platform::JoiningThread(
        [weak = std::weak_ptr(state_), post = app.main_thread().poster(),
         requests = std::move(requests)](zm_platform::StopToken stop) mutable {
            while (!stop.stop_requested()) {
                // The timeout bounds how long a stop request goes unnoticed. A wait that ends
                // empty on an open channel just loops; a closed channel ends the thread.
                if (requests.recv_for(100ms)) {
                    post([weak] {
                        auto state = weak.lock();
                        if (!state) return;
                        // The app is touched only inside the posted call, never from the waiting
                        // thread.
                        auto scope = state->app->update();
                        windows::show_main_window(*state->app);
                    });
                } else if (requests.is_closed()) {
                    return;
                }
            }
        });
}

ShowRequestListener::~ShowRequestListener() {
    // Joins: the waiter notices the stop within one wait.
    state_->waiter.request_stop();
    if (state_->waiter.joinable()) state_->waiter.join();
}

void show_request_listener(AppContext& app, zm_platform::ShowRequestReceiver requests) {
    app.set_show_listener(std::make_unique<ShowRequestListener>(app, std::move(requests)));
}

}  // namespace zm_ui
