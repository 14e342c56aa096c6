#pragma once

#include <QImage>
#include <string>

namespace zm_ui {
class MainWindow;
}

namespace zm_e2e {

// The main window's frame at `scale`, with the text inputs on top: they are
// widgets of their own, which the canvas's image leaves out.
QImage window_picture(zm_ui::MainWindow& window, int scale);

// Saves the window at scale 1 and 2 as <artifacts>/<name>-x1.png and -x2.png.
void save_window_pictures(zm_ui::MainWindow& window, const std::string& name);

}  // namespace zm_e2e
