#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace zm_ui {

class AppContext;

namespace state::splash {
class SplashStore;
}

// The splash window: the start-up status text and progress from the splash
// store. The user cannot close it (see on_splash_close_request).
class SplashWindow : public QWidget {
  public:
    SplashWindow(AppContext& app, state::splash::SplashStore& store);

    QString status_text() const;
    // -1 while the store has no progress yet.
    int progress_value() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void refresh();

    AppContext& app_;
    QPointer<state::splash::SplashStore> store_;
    QLabel* status_;
    QProgressBar* progress_;
};

}  // namespace zm_ui
