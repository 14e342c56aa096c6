#include "draw/scroll_picture.h"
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
        scroll_pictures_.clear();
        return;
    }
    frames_at_trim_ = frames_drawn_;
    resources_.drop_unused();
    // A list at rest needs no picture of its own: two window-sized images.
    std::erase_if(scroll_pictures_, [](auto& kept) { return !kept.second->take_scrolled(); });
    arm_trim();
}

}  // namespace zm_ui::draw
