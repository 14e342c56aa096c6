/*
 * Connects the dialog's watch to the stores: overlay changes go through on_overlay_change, while
 * changes in the add-ons or status store only sync the clock and don't reload the list.
 */
#include "modals/addons_stand_in.h"

#include <initializer_list>

#include "zm_ui/app_context.h"

namespace zm_ui::modals::addons {

AddonsStandIn::AddonsStandIn(AppContext& app, QObject* parent)
    : DialogStandIn(state::overlay::ModalKind::Addons,
                    std::initializer_list<Store*>{app.stores().overlay, app.stores().addons,
                                                  app.stores().images},
                    app.stores().clock, parent),
      app_(app) {
    const auto& s = app.stores();
    // Connected to this view: a released dialog is never called.
    if (s.overlay)
        connect(s.overlay, &Store::changed, this, [this] { on_overlay_change(watch_, app_); });
    if (s.addons)
        connect(s.addons, &Store::changed, this,
                [this] { clock::sync_loading_demand(watch_, app_); });
    if (s.status)
        connect(s.status, &Store::changed, this,
                [this] { clock::sync_loading_demand(watch_, app_); });
    // The watch starts out closed, so this leaves the clock stopped until an overlay change marks
    // the dialog open.
    clock::sync_loading_demand(watch_, app_);
}

}  // namespace zm_ui::modals::addons
