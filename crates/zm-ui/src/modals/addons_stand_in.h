#pragma once

#include "modals/addons_loading.h"
#include "modals/stand_in.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::modals::addons {

// The add-ons dialog until it is drawn: it already keeps the list fresh on
// every opening and runs the loading clock while something installs.
class AddonsStandIn : public stand_in::DialogStandIn {
  public:
    explicit AddonsStandIn(AppContext& app, QObject* parent = nullptr);

    const LoadingWatch& watch() const { return watch_; }

  private:
    AppContext& app_;
    LoadingWatch watch_;
};

}  // namespace zm_ui::modals::addons
