#pragma once

#include <vector>

#include "zm_logic/rich_text.h"

namespace zm_logic::markdown::html {

// One line's runs made ready to draw: equal styles merged, white space
// collapsed and trimmed, empty runs dropped where nothing needs them.
void normalize_line(std::vector<MdSpan>& runs);

}  // namespace zm_logic::markdown::html
