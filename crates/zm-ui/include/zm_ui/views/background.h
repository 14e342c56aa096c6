#pragma once

namespace zm_ui::views::background {

// A dust dot: position as fractions of the window, and its alpha.
struct StaticDot {
    float x = 0;
    float y = 0;
    float alpha = 0;
};

struct Snowflake {
    float size = 0;     // 3..10
    float x = 0;        // fraction of the width
    float period = 0;   // 10..30
    float delay = 0;    // 0..30
    float drift = 0;    // -50..50
    float opacity = 0;  // 0.5..1
};

}  // namespace zm_ui::views::background
