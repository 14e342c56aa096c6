#pragma once

#include <optional>
#include <string>
#include <utility>

#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/element_anim.h"
#include "zm_ui/draw/widgets.h"

namespace zm_ui::modals::settings::parts {

// A dialog's subtitle: its text and line height.
using Subtitle = std::pair<std::string, float>;

// The line height of a dialog title of `size` px: round(0.97 × size) +
// round(0.305 × size), each rounded half away from zero.
float title_line_height(float size);

// A dialog heading: the title and, when given, a wrapped subtitle below it.
draw::Element modal_header(const std::string& title, const std::optional<Subtitle>& subtitle,
                           float title_size, float subtitle_width, float bottom_margin,
                           draw::Canvas& window);

// A footer button with the pointing-hand cursor whose hover drives `anim`; the
// caller takes `anim` from keyed_anim under the same id and attaches the click.
draw::Element action_button(std::string id, draw::ButtonVariant variant, std::string label, float t,
                            draw::AnimHandle anim, bool hovered);

}  // namespace zm_ui::modals::settings::parts
