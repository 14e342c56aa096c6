#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>

#include "draw/anim.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/offline.h"

namespace zm_ui::views::offline_banner {

// The countdown ring: a track and, from the bottom clockwise, the part `value`.
void paint_ring(draw::PaintCx& cx, const QRectF& bounds, float value);

// The red pill at the top while the launcher is offline, with the countdown
// to the next reconnect attempt and, on hover, an explanation card.
class OfflineBannerView : public draw::View {
  public:
    OfflineBannerView(QPointer<state::offline::OfflineStore> store, draw::Canvas& window,
                      QObject* parent = nullptr);
    draw::Element render(draw::Canvas& window) override;

    bool ticking() const { return ticker_.running(); }
    float ring_value(draw::Instant now) const { return ring_.value(now); }

  private:
    QPointer<state::offline::OfflineStore> store_;
    draw::Anim ring_;
    draw::TickerSlot ticker_;
    bool shown_ = false;
};

}  // namespace zm_ui::views::offline_banner
