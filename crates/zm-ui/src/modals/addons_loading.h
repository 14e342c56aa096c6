#pragma once

#include <cstdint>

#include "zm_ui/draw/clock.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::modals::addons {

// What the add-ons dialog keeps to follow the overlay and to drive its
// loading clock (the spinners of installs and removals).
struct LoadingWatch {
    // The dialog is among the open modals.
    bool open = false;
    // The demand last sent to the shared clock.
    bool clock_running = false;
    draw::Demand clock;
};

// The overlay changed: an opening dialog reloads the list, then the clock
// follows.
void on_overlay_change(LoadingWatch& watch, AppContext& app);

}  // namespace zm_ui::modals::addons

namespace zm_ui::clock {

inline constexpr std::uint32_t kAddonsLoadingRate = 60;

// The loading clock runs only while the dialog is open, the main window is
// visible, an install or removal runs and motion is allowed.
void sync_loading_demand(modals::addons::LoadingWatch& watch, AppContext& app);

}  // namespace zm_ui::clock
