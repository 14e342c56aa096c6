#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/element.h"

namespace zm_ui::draw {

// The interface font and the system font that sets what it lacks.
inline constexpr const char* kInterfaceFamily = "Onest";
inline constexpr const char* kSystemUiFamily = ".SystemUIFont";

// Code points the interface font covers (inclusive ranges).
inline constexpr std::array<std::pair<char32_t, char32_t>, 31> ONEST_RANGES{{
    {0x0000, 0x00FF}, {0x0100, 0x02BC}, {0x02BD, 0x02CC}, {0x02CE, 0x02D7}, {0x02DA, 0x02DA},
    {0x02DC, 0x02FF}, {0x0301, 0x0301}, {0x0304, 0x0304}, {0x0308, 0x0308}, {0x0329, 0x0329},
    {0x0400, 0x052F}, {0x1C80, 0x1C8A}, {0x1D00, 0x1DBF}, {0x1E00, 0x1E9F}, {0x1EF2, 0x1EFF},
    {0x2000, 0x206F}, {0x20A0, 0x20C0}, {0x2113, 0x2113}, {0x2116, 0x2116}, {0x2122, 0x2122},
    {0x2191, 0x2191}, {0x2193, 0x2193}, {0x2212, 0x2212}, {0x2215, 0x2215}, {0x2C60, 0x2C7F},
    {0x2DE0, 0x2DFF}, {0xA640, 0xA69F}, {0xA720, 0xA7FF}, {0xFE2E, 0xFE2F}, {0xFEFF, 0xFEFF},
    {0xFFFD, 0xFFFD},
}};

// How a paragraph is set.
struct ParaStyle {
    std::optional<unsigned> max_lines;  // absent or 0: no limit
    Hsla colour;
    float size = 14.0f;
    float weight = 400.0f;
    float line_height = 18.0f;
    float width = 0.0f;  // wrap width
    // A word wider than the width is broken between characters instead of
    // overflowing (paths and addresses have no spaces to break at).
    bool break_words = false;
};

// Runs of the interface font and the system font: white space and characters
// the interface font covers go to it, everything else to the system font.
std::vector<TextRun> font_runs(std::string_view text, float weight, const Hsla& colour);

// Greedy word wrap by measured widths; byte ranges of the lines. Lines break
// at spaces and after a hyphen between letters; a word wider than the width
// starts a line of its own and overflows, or with `break_words` is cut
// between characters where the line is full.
std::vector<std::pair<std::size_t, std::size_t>> wrap_lines(std::string_view text, float size,
                                                            float weight, float width,
                                                            Canvas& window,
                                                            bool break_words = false);

// A block of wrapped rows snapped to whole pixels; with `max_lines` the last
// kept row runs to the end of the text and is cut with "…".
Element paragraph(std::string_view text, const ParaStyle& style, Canvas& window);

}  // namespace zm_ui::draw
