#pragma once

#include "views/view_deps.h"
#include "zm_ui/draw/view.h"

namespace zm_ui::platform {
class Platform;
}

namespace zm_ui::views::titlebar {

// The 28 px strip across the top that drags the window, with the minimise
// and close buttons at its right end; close starts `quit`.
class TitlebarView : public draw::View {
  public:
    TitlebarView(platform::Platform& platform, PlaySound play_sound, Command quit,
                 QObject* parent = nullptr);
    draw::Element render(draw::Canvas& window) override;

  private:
    platform::Platform& platform_;
    PlaySound play_sound_;
    Command quit_;
};

}  // namespace zm_ui::views::titlebar
