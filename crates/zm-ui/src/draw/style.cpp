/*
 * Resolves lengths against a reference and lays an element's own text style over the inherited
 * one.
 */
#include "zm_ui/draw/style.h"

namespace zm_ui::draw {

std::optional<float> Length::resolve(std::optional<float> reference) const {
    switch (kind) {
        case Kind::Auto:
            return std::nullopt;
        case Kind::Px:
            return value;
        case Kind::Percent:
            // 50 percent of 240 gives 120; without a reference the result is empty, as for Auto.
            if (!reference) return std::nullopt;
            return *reference * value / 100.0f;
    }
    return std::nullopt;
}

ResolvedText ResolvedText::inherit(const TextStyle& own) const {
    ResolvedText out = *this;
    if (own.family) out.family = *own.family;
    if (own.weight) out.weight = *own.weight;
    if (own.colour) out.colour = *own.colour;
    if (own.align) out.align = *own.align;
    if (own.size) {
        // A relative line height follows the size it multiplies.
        const float ratio = line_height / size;
        // From size 16 and line height 24, an own size of 20 gives a line height of 30.
        out.size = *own.size;
        out.line_height = out.size * ratio;
    }
    if (own.line_height_px) out.line_height = *own.line_height_px;
    // Applied last, so it wins over a pixel height, and it multiplies the size already updated
    // above.
    if (own.line_height_rel) out.line_height = out.size * *own.line_height_rel;
    return out;
}

}  // namespace zm_ui::draw
