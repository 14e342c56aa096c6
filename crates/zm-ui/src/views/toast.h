#pragma once

#include <QPointer>
#include <cstdint>

#include "draw/anim.h"
#include "zm_ui/draw/time.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/overlay.h"

namespace zm_ui::views::toast {

// The short notice of the overlay store: a green card sliding up from the
// bottom edge while the store shows it.
class ToastLayer : public draw::View {
  public:
    ToastLayer(QPointer<state::overlay::OverlayStore> overlay, draw::TimeSource& time,
               QObject* parent = nullptr);
    draw::Element render(draw::Canvas& window) override;

  private:
    QPointer<state::overlay::OverlayStore> overlay_;
    draw::Anim anim_;
    std::uint64_t generation_ = 0;
};

}  // namespace zm_ui::views::toast
