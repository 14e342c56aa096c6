#pragma once

#include <QWidget>
#include <functional>

namespace zm_ui {

class AppContext;

// The main window: one full-window root that the main screen draws into. Closing
// it by any means asks the launcher to quit; it stays until the launcher ends.
class MainWindow : public QWidget {
  public:
    explicit MainWindow(AppContext& app);

    QWidget* root() const { return root_; }
    // Runs `callback` once, when the root has painted its first frame.
    void on_first_frame(std::function<void()> callback);

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    AppContext& app_;
    QWidget* root_;
    std::function<void()> first_frame_;
};

}  // namespace zm_ui
