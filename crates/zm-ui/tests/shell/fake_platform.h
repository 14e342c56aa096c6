#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zm_rt/unique_function.h"
#include "zm_ui/platform.h"

namespace zm_ui::testing {

// Records what the shell asks of the system; dialogs stay open until the test
// dismisses them, and window visibility changes only when the test says so.
class FakePlatform : public platform::Platform {
  public:
    struct OpenBox {
        platform::MessageBox box;
        zm_rt::UniqueFunction<void()> closed;
    };

    // "hide_app", "activate_app", "terminate_app", "minimise <name>",
    // "activate_window <name>", "style_window <name>", "clipboard <text>".
    std::vector<std::string> calls;
    std::vector<OpenBox> open_boxes;
    std::vector<platform::MessageBox> shown_boxes;
    bool system_reduce_motion = false;
    // The choosers opened, each with its options; they stay open until the
    // test answers them (oldest first).
    struct OpenChooser {
        zm_core::FileDialogOptions options;
        zm_rt::UniqueFunction<void(std::optional<std::string>)> chosen;
    };
    std::vector<OpenChooser> open_choosers;
    std::vector<zm_core::FileDialogOptions> chooser_options;

    int count(const std::string& call) const;

    // Dismisses the oldest open dialog.
    void dismiss_box();
    // Answers the oldest open chooser: a path, or nothing for cancelling.
    void answer_chooser(std::optional<std::string> path);
    // Reports the window as on screen or not, as the system would.
    void set_visible(QWidget& window, bool visible);

    void hide_app() override { calls.emplace_back("hide_app"); }
    void activate_app() override { calls.emplace_back("activate_app"); }
    void terminate_app() override { calls.emplace_back("terminate_app"); }
    void minimise(QWidget& window) override;
    void activate_window(QWidget& window) override;
    bool reduce_motion() override { return system_reduce_motion; }
    void style_window(QWidget& window, platform::WindowKind kind) override;
    void watch_visibility(QWidget& window, std::function<void(bool)> changed) override;
    void show_message_box(platform::MessageBox box, zm_rt::UniqueFunction<void()> closed) override;
    void set_clipboard_text(const std::string& text) override;
    void choose_path(const zm_core::FileDialogOptions& options,
                     zm_rt::UniqueFunction<void(std::optional<std::string>)> chosen) override;

  private:
    std::vector<std::pair<QPointer<QWidget>, std::function<void(bool)>>> watchers_;
};

}  // namespace zm_ui::testing
