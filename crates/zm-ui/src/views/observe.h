#pragma once

#include <QObject>

#include "zm_ui/draw/clock.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/store.h"

namespace zm_ui::views {

// Redraws `view` after every update that changed `store`. The connection ends
// with either object, so a released view is never called.
inline void repaint_on(Store* store, draw::View& view) {
    if (store) QObject::connect(store, &Store::changed, &view, &draw::View::notify);
}

// Redraws `view` on every tick of the shared animation clock.
inline void repaint_on(draw::AnimClock* clock, draw::View& view) {
    if (clock) QObject::connect(clock, &draw::AnimClock::ticked, &view, &draw::View::notify);
}

}  // namespace zm_ui::views
