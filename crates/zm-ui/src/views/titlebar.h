#pragma once

#include <string>

#include "zm_ui/draw/view.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::views::titlebar {

// The 28 px strip across the top that drags the window, with the minimise
// and close buttons at its right end.
class TitlebarView : public draw::View {
  public:
    explicit TitlebarView(AppContext& app, QObject* parent = nullptr)
        : draw::View(parent), app_(app) {}
    draw::Element render(draw::Canvas& window) override;

  private:
    AppContext& app_;
};

}  // namespace zm_ui::views::titlebar

namespace zm_ui::views::footer {

// The launcher and game versions in the bottom-right corner.
class VersionCornerView : public draw::View {
  public:
    explicit VersionCornerView(AppContext& app, QObject* parent = nullptr);
    draw::Element render(draw::Canvas& window) override;

  private:
    AppContext& app_;
};

// The copyright line under the content.
class FooterView : public draw::View {
  public:
    explicit FooterView(std::string copyright_notice, QObject* parent = nullptr);
    draw::Element render(draw::Canvas& window) override;

  private:
    std::string line_;
};

}  // namespace zm_ui::views::footer
