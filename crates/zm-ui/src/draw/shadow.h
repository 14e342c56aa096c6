#pragma once

#include <span>
#include <vector>

#include "draw/colour.h"
#include "zm_ui/draw/primitives.h"

namespace zm_ui::draw {

// One CSS box shadow; lists are in CSS order (the first is topmost).
struct Shadow {
    float x = 0.0f;
    float y = 0.0f;
    float blur = 0.0f;  // the CSS blur radius
    float spread = 0.0f;
    Rgb colour;
    bool inset = false;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// Blends two lists item by item; a missing item is a transparent zero shadow of
// the present item's hue. Lists that disagree on `inset` at a shared index
// cannot blend and switch at t = 0.5.
std::vector<Shadow> lerp_shadows(std::span<const Shadow> a, std::span<const Shadow> b, float t);

// The engine's shadows in painting order (reverse of CSS order), blur halved to
// the Gaussian's deviation.
std::vector<BoxShadow> to_box_shadows(std::span<const Shadow> shadows);
// The same without the inset ones: what goes into an element's own style.
std::vector<BoxShadow> outer_box_shadows(std::span<const Shadow> shadows);

}  // namespace zm_ui::draw
