#pragma once

#include <QImage>
#include <QLineEdit>
#include <QPointer>

namespace zm_ui::draw {

class Canvas;

// A real line edit that the canvas places at the box of the element showing
// it. While something drawn later covers that box (a dialog, a backdrop), the
// canvas hides the widget and paints a snapshot of it in its place, so that
// it stays below what covers it.
class TextInput {
  public:
    explicit TextInput(Canvas& canvas);
    ~TextInput();
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    QLineEdit& line_edit() { return *edit_; }
    const QLineEdit& line_edit() const { return *edit_; }
    // In the last frame: placed, but covered and drawn as a snapshot.
    bool covered() const { return covered_; }

  private:
    friend class Canvas;

    QPointer<Canvas> canvas_;
    QPointer<QLineEdit> edit_;
    QImage snapshot_;
    bool covered_ = false;
    // What the canvas paints for it differs from the frame before: placed
    // anew, covered or uncovered, or another snapshot.
    bool look_changed_ = true;
    std::uint64_t placed_frame_ = 0;
};

}  // namespace zm_ui::draw
