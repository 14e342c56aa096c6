#include "zm_ui/state/status.h"

#include "zm_ui/app_context.h"

namespace zm_ui::state::status {

StatusStore::StatusStore(AppContext& app, QObject* parent)
    : Store(app.updates(), parent), app_(app) {}

Task<> StatusStore::refresh() {
    if (query_running_ || !window_visible_) return []() -> Task<> { co_return; }();
    query_running_ = true;
    return query_task(app_, this);
}

Task<> StatusStore::query_task(AppContext& app, QPointer<StatusStore> store) {
    auto backend = app.stores().backend;
    const zm_core::ServerStatus status = co_await app.wait(backend->server_status());
    if (store) store->apply_status(status);
}

void StatusStore::apply_status(const zm_core::ServerStatus& status) {
    query_running_ = false;
    const std::uint32_t state = status.online ? 1 : 2;
    const std::uint32_t players = status.players_online.value_or(0);
    // An offline answer never notifies for a changed player count alone.
    if (state_ == state && !(status.online && players_online_ != players)) return;
    auto scope = update();
    state_ = state;
    players_online_ = players;
    notify();
}

void StatusStore::start_poll() {
    poll_handle_ = poll_task(app_, this);
}

Task<> StatusStore::poll_task(AppContext& app, QPointer<StatusStore> store) {
    while (true) {
        co_await app.sleep(kPollInterval);
        if (!store) co_return;
        // A tick while a query runs or the window is away does nothing: no
        // ticks queue up.
        app.detach(store->refresh());
    }
}

}  // namespace zm_ui::state::status
