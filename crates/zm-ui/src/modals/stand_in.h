#pragma once

#include <initializer_list>

#include "views/placeholder.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/store.h"

namespace zm_ui::modals::stand_in {

// A dialog still to be built: it draws nothing, but like every dialog it
// subscribes itself to what it shows (the stores its real dialog will read,
// and the clock's ticks when it will animate).
class DialogStandIn : public views::placeholder::PlaceholderView {
    Q_OBJECT

  public:
    DialogStandIn(state::overlay::ModalKind kind, std::initializer_list<Store*> shows,
                  draw::AnimClock* clock = nullptr, QObject* parent = nullptr);
};

}  // namespace zm_ui::modals::stand_in
