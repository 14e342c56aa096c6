/*
 * Colours a heading character by character along a slanted gradient. The text is shaped on one
 * line, the middle of each character is projected onto the gradient's axis, and the position found
 * is looked up between the colour stops.
 */
#include <cmath>

#include "draw/paragraph.h"
#include "theme.h"
#include "views/markdown/markdown.h"
#include "zm_ui/draw/text.h"

namespace zm_ui::views::markdown {

namespace {

// 135 degrees, CSS-style: from the top left toward the bottom right.
constexpr float kHeadingGradientAngle = 135.0f;
struct HeadingStop {
    Rgb colour;
    float position;
};
constexpr std::array<HeadingStop, 2> kHeadingGradient{
    {{theme::kText, 0.0f}, {theme::kSecondaryText, 1.0f}}};

// Positions outside the stops take the nearest end colour, as happens when the text runs well past
// the box.
Rgb heading_colour_at(float t) {
    if (t <= kHeadingGradient.front().position) return kHeadingGradient.front().colour;
    for (std::size_t i = 0; i + 1 < kHeadingGradient.size(); ++i) {
        const auto& a = kHeadingGradient[i];
        const auto& b = kHeadingGradient[i + 1];
        if (t <= b.position) {
            // The lower bound keeps the division finite should two stops share a position.
            return Rgb::lerp(a.colour, b.colour,
                             (t - a.position) / std::max(b.position - a.position, 1.1920929e-7f));
        }
    }
    return kHeadingGradient.back().colour;
}

// Judges by the lead byte alone. A stray continuation byte counts as 1, so the caller's loop still
// moves on.
std::size_t utf8_len(unsigned char b) {
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

}  // namespace

GlyphColours layout_animated_glyphs(std::string_view text, const std::string& family, float weight,
                                    bool italic, draw::TextSystem& text_system, float size, float w,
                                    float h) {
    GlyphColours out;
    if (text.empty()) return out;
    std::vector<draw::TextRun> runs{draw::TextRun(text.size(), family, weight, {})};
    runs.front().italic = italic;
    const auto line = text_system.shape(text, runs, size);
    const float theta = kHeadingGradientAngle * 0.017453292f;
    // Length of the gradient line that spans the box from corner to corner: about 330 for 438 ×
    // 28.8.
    const float l = std::abs(std::sin(theta)) * w + std::abs(std::cos(theta)) * h;
    for (std::size_t b = 0; b < text.size();) {
        // Cut at the end of the text, so a truncated last character does not reach past it.
        const std::size_t n =
            std::min(utf8_len(static_cast<unsigned char>(text[b])), text.size() - b);
        const float c = (line->x_for_byte(b) + line->x_for_byte(b + n)) / 2.0f;
        // The middle is taken at half the height, so only x counts. In that box x = 0 gives about
        // 0.03, 219 gives 0.5 and 438 about 0.97.
        const float t =
            l > 0.0f
                ? ((c - w / 2.0f) * std::sin(theta) - (h / 2.0f - h / 2.0f) * std::cos(theta)) / l +
                      0.5f
                : 0.0f;
        out.push_back({{b, b + n}, heading_colour_at(t)});
        b += n;
    }
    return out;
}

}  // namespace zm_ui::views::markdown
