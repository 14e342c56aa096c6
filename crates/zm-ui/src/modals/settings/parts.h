#pragma once

#include <cstdint>
#include <string>

#include "draw/element_anim.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/element.h"
#include "zm_ui/draw/text_input.h"

// Pieces of the settings dialog that have one job each: its switch rows, its
// path fields and their buttons.
namespace zm_ui::modals::settings::parts {

// One switch row: the label on the left, the switch on the right. `value` is
// the switch tween, `on` the draft's flag (the fills follow it at once).
draw::Element switch_row(const std::string& row_id, const std::string& label,
                         const std::string& switch_id, float value, bool on, float row_width,
                         draw::Canvas& window, draw::MouseFn on_click);

// A read-only path field showing `input`; a press anywhere on it focuses it.
draw::Element path_field(draw::TextInput& input, float focus);

// "Обзор": rises and brightens while hovered; the caller attaches the click.
draw::Element browse_button(const std::string& id, const draw::AnimHandle& hover, bool on, float h);

// The game folder's reset button with its "Сбросить" tooltip.
draw::Element reset_button(const draw::AnimHandle& hover, bool on, float h);

// Sets up one path field's line edit: read-only, its placeholder, the colours.
void prepare_path_input(draw::TextInput& input, const char* placeholder);

}  // namespace zm_ui::modals::settings::parts
