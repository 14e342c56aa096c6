#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include "zm_ui/draw/time.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/overlay.h"

namespace zm_ui::views::crash {

// The notice after a game crash: a dismissible red card at the top.
class CrashNoticeView : public draw::View {
  public:
    explicit CrashNoticeView(QPointer<state::overlay::OverlayStore> overlay,
                             QObject* parent = nullptr);
    draw::Element render(draw::Canvas& window) override;

  private:
    QPointer<state::overlay::OverlayStore> overlay_;
    std::optional<std::string> shown_text_;
    std::optional<draw::Instant> appeared_at_;
};

}  // namespace zm_ui::views::crash
