#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <Qt>
#include <string_view>

namespace zm_ui::draw {

class Canvas;

// Listeners of the capture phase run from the root toward the target, then
// those of the bubble phase from the target back to the root.
enum class Phase : std::uint8_t { Capture, Bubble };

struct MouseEvent {
    QPointF position;  // window coordinates, logical pixels
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
};

struct WheelEvent {
    QPointF position;
    QPointF delta;  // logical pixels; positive y scrolls content up
    Qt::KeyboardModifiers modifiers;
};

struct KeyEvent {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool repeat = false;

    // Lower-case key name: "escape", "enter", "tab", "space", "up", or the
    // character for printable keys.
    std::string name() const;
};

// What a listener may do to the dispatch it runs in.
class EventCx {
  public:
    EventCx(Canvas& canvas) : canvas_(&canvas) {}

    Canvas& window() { return *canvas_; }
    void stop_propagation() { stopped_ = true; }
    bool propagation_stopped() const { return stopped_; }
    // Bounds of the element whose listener runs.
    const QRectF& bounds() const { return bounds_; }
    void set_bounds(const QRectF& bounds) { bounds_ = bounds; }

  private:
    Canvas* canvas_;
    QRectF bounds_;
    bool stopped_ = false;
};

}  // namespace zm_ui::draw
