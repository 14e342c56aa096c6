/*
 * Holds the numbers of the three looks and maps a heading level to its slot in their arrays. Each
 * look starts from a default style, so a value it does not set stays 0 or false.
 */
#include "theme.h"
#include "views/markdown/markdown.h"

namespace zm_ui::views::markdown {

MdStyle MdStyle::preset(std::uint8_t preset) {
    MdStyle s;
    // The enum has a fixed byte type, so casting an unknown value is defined and it lands in the
    // default branch.
    switch (static_cast<MdPreset>(preset)) {
        // List and quote margins stay 0 here and the look is not interactive, so quotes without
        // text are left out.
        case MdPreset::NewsCollapsed:
            s.body_color = theme::kSecondaryText;
            s.heading_color = theme::kSecondaryText;
            s.body_size = 13.0f;
            s.body_line_factor = 1.6f;
            s.heading_size = {26.0f, 18.0f, 15.21f};
            s.heading_weight = {700.0f, 600.0f, 700.0f};
            s.heading_line_factor = 1.6f;
            s.heading_margin_top = {0.0f, 0.0f, 0.0f};
            s.heading_margin_bottom = {0.0f, 20.0f, 0.0f};
            s.bold_weight = 700.0f;
            s.gradient_headings = true;
            return s;
        case MdPreset::NewsExpanded:
            s.body_color = theme::kText;
            s.heading_color = theme::kText;
            s.body_size = 13.0f;
            // Line factors multiply the font size: body lines are 13 × 1.6 = 20.8 high and level-2
            // headings 18 × 1.6 = 28.8.
            s.body_line_factor = 1.6f;
            s.heading_size = {20.0f, 18.0f, 16.0f};
            s.heading_weight = {600.0f, 600.0f, 600.0f};
            s.heading_line_factor = 1.6f;
            s.heading_margin_top = {16.0f, 16.0f, 16.0f};
            s.heading_margin_bottom = {8.0f, 8.0f, 8.0f};
            s.list_margin = 8.0f;
            s.list_item_gap = 4.0f;
            s.list_indent = 20.0f;
            s.quote_margin_top = 12.0f;
            s.quote_margin_bottom = 12.0f;
            s.bold_weight = 600.0f;
            s.interactive = true;
            s.gradient_headings = true;
            return s;
        case MdPreset::Changelog:
        default:
            s.body_color = theme::kText;
            s.heading_color = theme::kText;
            s.body_size = 14.0f;
            s.body_line_factor = 1.65f;
            s.heading_size = {17.0f, 16.0f, 14.0f};
            s.heading_weight = {700.0f, 700.0f, 600.0f};
            s.heading_line_factor = 1.3f;
            s.heading_margin_top = {20.0f, 20.0f, 16.0f};
            s.heading_margin_bottom = {8.0f, 8.0f, 6.0f};
            s.list_margin = 6.0f;
            s.list_item_gap = 3.0f;
            s.list_indent = 20.0f;
            s.quote_margin_top = 14.0f;
            s.quote_margin_bottom = 0.0f;
            s.bold_weight = 600.0f;
            // A heading that opens the text loses its top margin, while one after rich content
            // keeps its 20 or 16.
            s.flush_leading_heading = true;
            s.interactive = true;
            return s;
    }
}

// The result stays within the three-entry arrays: levels 0 and 1 give 0, 2 gives 1, and 3 or 6
// give 2.
std::size_t MdStyle::level_index(std::uint8_t level) {
    if (level <= 1) return 0;
    return level == 2 ? 1 : 2;
}

}  // namespace zm_ui::views::markdown
