/*
 * Names a placeholder dialog after its modal kind and subscribes it to the given stores and the
 * clock, so that their changes repaint it.
 */
#include "modals/stand_in.h"

#include <string>

#include "views/observe.h"
#include "zm_ui/modals/layer.h"

namespace zm_ui::modals::stand_in {

DialogStandIn::DialogStandIn(ModalKind kind, std::initializer_list<Store*> shows,
                             draw::AnimClock* clock, QObject* parent)
    : PlaceholderView(std::string(kind_name(kind)) + "-modal", parent) {
    for (Store* store : shows) views::repaint_on(store, *this);
    views::repaint_on(clock, *this);
}

}  // namespace zm_ui::modals::stand_in
