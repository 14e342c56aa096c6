/*
 * Implements the recording side of the fake platform. Calls on windows are stored as text, while
 * message boxes and path choosers are kept with their callbacks until a test answers them, oldest
 * first. Visibility watchers are stored too and run only when a test reports a change.
 */
#include "fake_platform.h"

#include <algorithm>

#include "zm_rt/unique_function.h"

namespace zm_ui::testing {

namespace {

// Windows without an object name are recorded under their class name, so a test that looks for a
// call by name depends on the object name being set.
std::string name_of(const QWidget& window) {
    return window.objectName().isEmpty() ? std::string(window.metaObject()->className())
                                         : window.objectName().toStdString();
}

}  // namespace

// Compares whole strings: "activate_window" alone does not match "activate_window main-window".
int FakePlatform::count(const std::string& call) const {
    return static_cast<int>(std::ranges::count(calls, call));
}

void FakePlatform::dismiss_box() {
    if (open_boxes.empty()) return;
    // The callback is moved out and its entry erased before it runs, because it may open another
    // box and so change the list.
    auto closed = std::move(open_boxes.front().closed);
    open_boxes.erase(open_boxes.begin());
    closed();
}

void FakePlatform::set_visible(QWidget& window, bool visible) {
    for (auto& [widget, changed] : watchers_) {
        // Only the registered callbacks are told; the widget itself is not shown or hidden. A
        // watcher whose widget was destroyed holds null and no longer matches.
        if (widget == &window) changed(visible);
    }
}

void FakePlatform::minimise(QWidget& window) {
    calls.push_back("minimise " + name_of(window));
}

void FakePlatform::activate_window(QWidget& window) {
    calls.push_back("activate_window " + name_of(window));
}

void FakePlatform::style_window(QWidget& window, platform::WindowKind) {
    calls.push_back("style_window " + name_of(window));
}

void FakePlatform::watch_visibility(QWidget& window, std::function<void(bool)> changed) {
    watchers_.emplace_back(&window, std::move(changed));
}

void FakePlatform::show_message_box(platform::MessageBox box,
                                    zm_rt::UniqueFunction<void()> closed) {
    // Copied before the move below empties `box`. This list keeps every box ever shown, while
    // `open_boxes` shrinks as they are dismissed.
    shown_boxes.push_back(box);
    open_boxes.push_back(OpenBox{std::move(box), std::move(closed)});
}

void FakePlatform::set_clipboard_text(const std::string& text) {
    calls.push_back("clipboard " + text);
}

void FakePlatform::choose_path(const zm_core::FileDialogOptions& options,
                               zm_rt::UniqueFunction<void(std::optional<std::string>)> chosen) {
    calls.emplace_back("choose_path");
    chooser_options.push_back(options);
    open_choosers.push_back(OpenChooser{options, std::move(chosen)});
}

void FakePlatform::answer_chooser(std::optional<std::string> path) {
    if (open_choosers.empty()) return;
    auto chosen = std::move(open_choosers.front().chosen);
    open_choosers.erase(open_choosers.begin());
    // An empty path is passed on as it is and means that the user cancelled.
    chosen(std::move(path));
}

}  // namespace zm_ui::testing
