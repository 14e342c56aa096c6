#pragma once

#include <string>

#include "draw/element_anim.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/element.h"

namespace zm_ui::modals {

// A dialog's close button at the card's top right: a 32 px square whose
// border and cross turn orange and whose cross makes a quarter turn as its
// hover tween (kept under `anim_key`) runs. `outset` widens its fill under
// the border. The click stops at the button.
draw::Element dialog_close_button(const std::string& id, const std::string& anim_key, float outset,
                                  draw::Canvas& window, draw::MouseFn on_click);

}  // namespace zm_ui::modals
