/*
 * Requests a new frame from the canvas, if one is set, when a view changes or dies.
 */
#include "zm_ui/draw/view.h"

#include "zm_ui/draw/canvas.h"

namespace zm_ui::draw {

View::View(QObject* parent) : QObject(parent) {}

View::~View() {
    if (canvas_) canvas_->schedule_frame();
}

void View::notify() {
    dirty_ = true;
    if (canvas_) canvas_->schedule_frame();
}

}  // namespace zm_ui::draw
