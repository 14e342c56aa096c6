/*
 * Gives a key event a lower-case name: fixed names for the special keys, and the event's own text
 * for the rest.
 */
#include "zm_ui/draw/events.h"

namespace zm_ui::draw {

std::string KeyEvent::name() const {
    switch (key) {
        case Qt::Key_Escape:
            return "escape";
        // The main Return key and the keypad's Enter share one name, so a binding need not tell
        // them apart.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return "enter";
        case Qt::Key_Tab:
            return "tab";
        case Qt::Key_Backspace:
            return "backspace";
        case Qt::Key_Delete:
            return "delete";
        case Qt::Key_Space:
            return "space";
        case Qt::Key_Up:
            return "up";
        case Qt::Key_Down:
            return "down";
        case Qt::Key_Left:
            return "left";
        case Qt::Key_Right:
            return "right";
        case Qt::Key_Home:
            return "home";
        case Qt::Key_End:
            return "end";
        case Qt::Key_PageUp:
            return "pageup";
        case Qt::Key_PageDown:
            return "pagedown";
        default:
            break;
    }
    // A text of "A" gives "a", so case does not matter to a binding; a key without text gives an
    // empty name.
    return text.toLower().toStdString();
}

}  // namespace zm_ui::draw
