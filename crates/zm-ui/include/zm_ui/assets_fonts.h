#pragma once

#include <array>
#include <string_view>

#include "zm_ui/assets.h"

namespace zm_ui::assets {

// The font family the views ask for.
inline constexpr std::string_view kInterfaceFamily = "Onest";

// The embedded faces of that family, in registration order.
inline constexpr std::array<std::string_view, 4> kFontPaths = {
    "fonts/Onest-Regular.ttf",
    "fonts/Onest-Medium.ttf",
    "fonts/Onest-SemiBold.ttf",
    "fonts/Onest-Bold.ttf",
};

// Registers the embedded interface faces with Qt's font database (a
// QGuiApplication must exist) and makes kInterfaceFamily resolve to the family
// the files carry when that family has another name. Missing or rejected files
// are logged; start-up goes on with whatever registered. Returns how many faces
// Qt accepted.
int register_fonts(const FileLookup& lookup = get);

}  // namespace zm_ui::assets
