#pragma once

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zm_core/types.h"
#include "zm_rt/unique_function.h"

class QWidget;

// What the shell asks of the operating system beyond Qt: the application as a
// whole, native window decoration, accessibility settings, dialogs and the
// clipboard. Audio lives in the sounds module's own seam.
namespace zm_ui::platform {

enum class WindowKind { Splash, Main };

enum class System : std::uint8_t { MacOS, Linux };

// The system the program was built for.
System this_system();

// The Qt window flags of each window on each system. The splash has no title
// bar and cannot be moved: frameless on Linux, a frameless panel on macOS (the
// native side makes it non-activating). The main window draws its own title bar
// on Linux; on macOS it keeps the system's, made transparent natively.
Qt::WindowFlags window_flags(WindowKind kind, System system);

struct MessageBox {
    std::string title;
    std::string text;  // shown as plain text
    bool critical = true;
    // A warning when not critical (otherwise informational).
    bool warning = false;
};

class Platform {
  public:
    virtual ~Platform() = default;

    // The system's Hide command for the whole application.
    virtual void hide_app() = 0;
    // Brings the application to the front, ignoring other applications.
    virtual void activate_app() = 0;
    // Ends the event loop; the program entry then shuts the core down.
    virtual void terminate_app() = 0;
    virtual void minimise(QWidget& window) = 0;
    virtual void activate_window(QWidget& window) = 0;

    // The system's reduce-motion accessibility setting.
    virtual bool reduce_motion() = 0;

    // Native decoration: no standard close, minimise and zoom buttons; the main
    // window's content extends under a transparent title bar.
    virtual void style_window(QWidget& window, WindowKind kind) = 0;
    // Calls `changed` whenever the window becomes visible on screen or stops being
    // so (covered, minimised, hidden); only on changes.
    virtual void watch_visibility(QWidget& window, std::function<void(bool visible)> changed) = 0;

    // Shows a one-button dialog without blocking; `closed` runs once it is dismissed.
    virtual void show_message_box(MessageBox box, zm_rt::UniqueFunction<void()> closed) = 0;
    virtual void set_clipboard_text(const std::string& text) = 0;
    // A native file or folder chooser; `chosen` gets the path, or nothing when cancelled.
    virtual void choose_path(const zm_core::FileDialogOptions& options,
                             zm_rt::UniqueFunction<void(std::optional<std::string>)> chosen) = 0;
};

// The implementation for the system the program was built for.
std::unique_ptr<Platform> make_system_platform();

// Reads the system's font configuration ahead of Qt's font database, which
// otherwise reads it on the interface thread when the first font is added.
// Any thread may call it, before or after the application object exists.
void prepare_font_system();

}  // namespace zm_ui::platform
