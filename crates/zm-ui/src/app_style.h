#pragma once

namespace zm_ui {

// Makes the application's widget style the one Qt chose with one change: the
// menu bar's overflow arrows have no icon. Qt reads those arrows as picture
// files, and its first read of a picture by file name loads and asks every
// image-format plugin, on the interface thread, before the first window. The
// launcher's menu bar is never drawn as a widget (the system draws the menu,
// or nothing does), so the arrows are never seen. Call before the first widget
// exists; a second call changes nothing.
void install_app_style();

}  // namespace zm_ui
