/*
 * Keeps the demand on the shared animation clock in step with the add-ons dialog. An overlay
 * change reloads the list on opening, records the open state and then runs the same sync that
 * other store changes call directly.
 */
#include "modals/addons_loading.h"

#include "zm_ui/app_context.h"
#include "zm_ui/state/overlay.h"

namespace zm_ui::modals::addons {

void on_overlay_change(LoadingWatch& watch, AppContext& app) {
    const auto& stores = app.stores();
    const bool open = stores.overlay && stores.overlay->is_open(state::overlay::ModalKind::Addons);
    // The list is refreshed each time the dialog opens.
    if (open && !watch.open && stores.addons) stores.addons->load();
    // Stored before the sync, which reads it.
    watch.open = open;
    clock::sync_loading_demand(watch, app);
}

}  // namespace zm_ui::modals::addons

namespace zm_ui::clock {

void sync_loading_demand(modals::addons::LoadingWatch& watch, AppContext& app) {
    const auto& stores = app.stores();
    const auto* addons = stores.addons.data();
    const bool busy = addons && (!addons->installing().empty() || !addons->removing().empty());
    const bool visible = stores.status && stores.status->window_visible();
    const bool running = watch.open && visible && busy && !app.reduce_motion();
    // Returning when nothing changed keeps one demand for the whole run instead of taking a new
    // one at every store signal.
    if (running == watch.clock_running) return;
    watch.clock_running = running;
    if (running) {
        if (stores.clock) watch.clock = stores.clock->demand();
        watch.clock.set(kAddonsLoadingRate);
    } else {
        watch.clock.clear();
    }
}

}  // namespace zm_ui::clock
