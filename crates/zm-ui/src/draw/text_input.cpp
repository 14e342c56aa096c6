#include "zm_ui/draw/text_input.h"

#include <algorithm>

#include "zm_ui/draw/canvas.h"

namespace zm_ui::draw {

TextInput::TextInput(Canvas& canvas) : canvas_(&canvas), edit_(new QLineEdit(&canvas)) {
    // Shown only once a frame places it.
    edit_->hide();
    canvas.inputs_.push_back(this);
}

TextInput::~TextInput() {
    if (canvas_) std::erase(canvas_->inputs_, this);
    delete edit_.data();
}

}  // namespace zm_ui::draw
