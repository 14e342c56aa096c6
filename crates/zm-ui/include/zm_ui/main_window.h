#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace zm_ui {

class AppContext;

namespace draw {
class Canvas;
}
namespace views::main_root {
class MainRoot;
}

// The main window: one full-window canvas that the main screen's root view
// draws into. Closing it by any means asks the launcher to quit; it stays until
// the launcher ends.
class MainWindow : public QWidget {
  public:
    explicit MainWindow(AppContext& app);
    ~MainWindow() override;

    draw::Canvas* root() const { return root_; }
    // What the window draws from: the whole-launcher tests read its stores.
    AppContext& app() const { return app_; }
    // None when the window was made without stores.
    views::main_root::MainRoot* root_view() const { return root_view_.get(); }
    // Runs `callback` once, when the root has painted its first frame.
    void on_first_frame(std::function<void()> callback);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    AppContext& app_;
    draw::Canvas* root_;
    std::unique_ptr<views::main_root::MainRoot> root_view_;
};

}  // namespace zm_ui
