#pragma once

#include "views/placeholder.h"
#include "zm_ui/state/overlay.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::modals::stand_in {

// A dialog still to be built: it draws nothing, but like every dialog it
// subscribes itself to what it shows (the stores its real dialog will read).
class DialogStandIn : public views::placeholder::PlaceholderView {
    Q_OBJECT

  public:
    DialogStandIn(AppContext& app, state::overlay::ModalKind kind, QObject* parent = nullptr);
};

}  // namespace zm_ui::modals::stand_in
