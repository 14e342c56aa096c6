#pragma once

#include <QPointer>
#include <cstdint>
#include <optional>
#include <string>

#include "draw/anim.h"
#include "zm_ui/draw/view.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::views::toast {

// The short notice of the overlay store: a green card sliding up from the
// bottom edge while the store shows it.
class ToastLayer : public draw::View {
  public:
    explicit ToastLayer(AppContext& app, QObject* parent = nullptr);
    draw::Element render(draw::Canvas& window) override;

  private:
    AppContext& app_;
    draw::Anim anim_;
    std::uint64_t generation_ = 0;
};

}  // namespace zm_ui::views::toast

namespace zm_ui::views::crash {

// The notice after a game crash: a dismissible red card at the top.
class CrashNoticeView : public draw::View {
  public:
    explicit CrashNoticeView(AppContext& app, QObject* parent = nullptr);
    draw::Element render(draw::Canvas& window) override;

  private:
    AppContext& app_;
    std::optional<std::string> shown_text_;
    std::optional<draw::Instant> appeared_at_;
};

}  // namespace zm_ui::views::crash
