#pragma once

#include <functional>

#include "zm_ui/sounds.h"

namespace zm_ui::views {

// The small things a view is handed besides the stores it reads and the clock.

// Plays an interface sound; silent until the output is open, or with sounds off.
using PlaySound = std::function<void(sound::SoundKind)>;

// A command of the shell that a view's control starts (quit, open a folder, …);
// the view knows what it is for, not how it is done.
using Command = std::function<void()>;

}  // namespace zm_ui::views
