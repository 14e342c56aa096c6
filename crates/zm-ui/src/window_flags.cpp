#include "zm_ui/platform.h"

namespace zm_ui::platform {

System this_system() {
#ifdef __APPLE__
    return System::MacOS;
#else
    return System::Linux;
#endif
}

Qt::WindowFlags window_flags(WindowKind kind, System system) {
    if (system == System::MacOS) {
        // Qt makes a tool window an NSPanel; frameless drops the title bar with
        // its buttons, and with it the means of dragging the window.
        if (kind == WindowKind::Splash) return Qt::Tool | Qt::FramelessWindowHint;
        return Qt::Window;
    }
    // Both windows draw their own chrome; the main screen draws its title bar.
    return Qt::Window | Qt::FramelessWindowHint;
}

}  // namespace zm_ui::platform
