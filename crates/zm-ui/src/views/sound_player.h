#pragma once

#include "views/view_deps.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::views {

// The context's interface sounds as a view or dialog is handed them: silent
// until start-up has opened the output.
PlaySound sound_player(AppContext& app);

}  // namespace zm_ui::views
