#include "draw/split_paint.h"
#include "zm_ui/draw/canvas.h"

// Letting go of the pictures painting kept that the window no longer shows.

namespace zm_ui::draw {

void Canvas::arm_trim() {
    if (trim_timer_.armed()) return;
    trim_timer_ = time_->call_at(time_->now() + kTrimPeriod, [this] { trim_pictures(); });
}

void Canvas::trim_pictures() {
    trim_timer_ = {};
    if (frames_drawn_ == frames_at_trim_) {
        // Idle: the scene on screen is all the window needs until it draws
        // again. Shadows stay: blurring them again would slow the next frame.
        resources_.layers.clear();
        resources_.assets.drop_all_but_latest();
        split_->drop_pictures();
        return;
    }
    frames_at_trim_ = frames_drawn_;
    resources_.drop_unused();
    arm_trim();
}

}  // namespace zm_ui::draw
