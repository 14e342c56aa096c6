#pragma once

#include <Qt>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zm_ui/draw/primitives.h"

namespace zm_ui::draw {

class ScrollHandle;

// A size: automatic, logical pixels, or per cent of the containing box.
struct Length {
    enum class Kind : std::uint8_t { Auto, Px, Percent };
    Kind kind = Kind::Auto;
    float value = 0.0f;

    bool is_auto() const { return kind == Kind::Auto; }
    // The length against a reference size; none when automatic, or when a
    // percentage meets no reference.
    std::optional<float> resolve(std::optional<float> reference) const;
    friend bool operator==(const Length&, const Length&) = default;
};

constexpr Length px(float v) {
    return {Length::Kind::Px, v};
}
constexpr Length pct(float v) {
    return {Length::Kind::Percent, v};
}
inline constexpr Length kAuto{};

struct Edges {
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;

    static constexpr Edges all(float v) { return {v, v, v, v}; }
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

// Block stacks children top to bottom, stretched to its width.
enum class Display : std::uint8_t { Block, Flex, Grid };
enum class Direction : std::uint8_t { Row, Column };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Align : std::uint8_t { Start, Center, End, Stretch };
enum class Justify : std::uint8_t { Start, Center, End, SpaceBetween };
enum class TextAlign : std::uint8_t { Left, Center, Right };

// Text properties children inherit; unset fields come from the parent.
struct TextStyle {
    std::optional<std::string> family;
    std::optional<float> size;
    std::optional<float> weight;
    std::optional<float> line_height_px;
    std::optional<float> line_height_rel;  // multiple of the size
    std::optional<Hsla> colour;
    std::optional<TextAlign> align;
};

// The inherited text style with every field known.
struct ResolvedText {
    std::string family = "Onest";
    float size = 14.0f;
    float weight = 400.0f;
    float line_height = 18.0f;
    Hsla colour{0.0f, 0.0f, 0.0f, 1.0f};
    TextAlign align = TextAlign::Left;

    ResolvedText inherit(const TextStyle& own) const;
};

struct Style {
    // Layout.
    Display display = Display::Block;
    Direction direction = Direction::Row;
    Position position = Position::Relative;
    Length top, right, bottom, left;  // insets
    Length width, height;
    Length min_width, min_height;  // automatic: content size for flex items
    Length max_width, max_height;  // automatic: none
    Edges margin;
    Edges padding;
    float flex_grow = 0.0f;
    float flex_shrink = 1.0f;
    Length flex_basis;
    Align align_items = Align::Stretch;
    std::optional<Align> align_self;
    Justify justify = Justify::Start;
    float gap_x = 0.0f;  // between columns
    float gap_y = 0.0f;  // between rows
    int grid_columns = 1;
    bool overflow_x_hidden = false;
    bool overflow_y_hidden = false;
    // Scrolls its content vertically by the handle's offset (and clips it:
    // `overflow_y_hidden` is set with it).
    std::shared_ptr<ScrollHandle> scroll;

    // Look.
    std::optional<Hsla> background;
    Corners radii;
    float border_width = 0.0f;
    Hsla border_colour;
    std::vector<BoxShadow> shadows;
    float opacity = 1.0f;
    std::optional<Qt::CursorShape> cursor;
    // Takes pointer input even without listeners, hiding what lies below.
    bool occlude = false;

    TextStyle text;
    // Text cut at the box's width ends in this string.
    std::optional<std::string> text_overflow;
};

}  // namespace zm_ui::draw
