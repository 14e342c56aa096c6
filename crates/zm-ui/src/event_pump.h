#pragma once

#include <memory>
#include <string>

#include "zm_platform/show_requests.h"
#include "zm_ui/core_api.h"
#include "zm_ui/task.h"

namespace zm_ui {

class AppContext;

// Applies the core's events to the stores on the main thread, one update per
// event, in the order the core emitted them. Ends when the channel has closed.
class EventPump {
  public:
    EventPump(AppContext& app, zm_core::EventReceiver events);
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// One event as one update of the stores.
void apply_event(AppContext& app, const zm_core::CoreEvent& event);

// Starts the pump on the receiver from subscribe_events; the context keeps it.
void event_pump(AppContext& app, zm_core::EventReceiver events);

// The text of an alert's dialog: the message, and the detail under "Подробности:".
std::string alert_text(const zm_core::event::Alert& alert);

// Shows an alert as a critical one-button dialog and acknowledges it to the core
// once the dialog has closed.
Task<> show_alert_task(AppContext& app, zm_core::event::Alert alert,
                       std::shared_ptr<zm_core::LauncherBackend> backend);

// Brings the main window forward for each "show" request of a later start. A
// thread waits on the channel and hands each request to the main thread.
class ShowRequestListener {
  public:
    ShowRequestListener(AppContext& app, zm_platform::ShowRequestReceiver requests);
    ~ShowRequestListener();
    ShowRequestListener(const ShowRequestListener&) = delete;
    ShowRequestListener& operator=(const ShowRequestListener&) = delete;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

void show_request_listener(AppContext& app, zm_platform::ShowRequestReceiver requests);

}  // namespace zm_ui
