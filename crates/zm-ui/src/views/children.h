#pragma once

#include <memory>

#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/views/main_root.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::views::play {
class DotAnchor;
}

namespace zm_ui::views::main_root {

// Makes the view in the child's place, handing it what it uses out of the
// application context and nothing more: the one place that knows both.
std::unique_ptr<draw::View> make_child(Child which, AppContext& app, draw::Canvas& window,
                                       const std::shared_ptr<play::DotAnchor>& anchor);

}  // namespace zm_ui::views::main_root
