#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

namespace zm_ui {

class AppContext;

namespace draw {
class Canvas;
}
namespace splash {
class SplashView;
struct SplashArt;
}  // namespace splash
namespace state::splash {
class SplashStore;
}

// The splash window: the splash view on its own canvas. The user cannot close
// it (see on_splash_close_request).
class SplashWindow : public QWidget {
  public:
    SplashWindow(AppContext& app, state::splash::SplashStore& store);
    ~SplashWindow() override;

    QString status_text() const;
    // -1 while the store has no progress yet.
    int progress_value() const;
    draw::Canvas& canvas() { return *canvas_; }
    splash::SplashView& view() { return *view_; }
    // Draws with pictures decoded before the window existed instead of
    // decoding them again; call before the first frame.
    void use_art(std::shared_ptr<const splash::SplashArt> art);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    AppContext& app_;
    QPointer<state::splash::SplashStore> store_;
    draw::Canvas* canvas_;
    std::unique_ptr<splash::SplashView> view_;
};

}  // namespace zm_ui
