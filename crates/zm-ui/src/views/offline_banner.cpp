/*
 * Draws the offline pill, its countdown ring and the card that explains the outage. A store change
 * redraws the view; render() turns the seconds left into a target for ring_, and while ring_ moves
 * a frame ticker keeps calling notify(), which leads back into render() until the motion ends.
 * When the store is gone or reports being online, render() returns a bare root and resets what the
 * next outage starts from.
 */
#include "views/offline_banner.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "draw/element_anim.h"
#include "draw/paragraph.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/observe.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/state/offline.h"
#include "zm_ui/texts.h"

namespace zm_ui::views::offline_banner {

namespace {

using draw::pct;
using draw::px;

constexpr draw::Rgb kRing = theme::kDangerLight;

std::vector<draw::BoxShadow> shadow(float y, float blur, float alpha) {
    const draw::Shadow s{0, y, blur, 0, theme::kBlack.with_alpha(alpha), false};
    return draw::outer_box_shadows(std::span(&s, 1));
}

}  // namespace

// The geometry is laid out for a 22-unit box and scaled by k: radius 9 with a stroke of 2.5, so
// the outer edge at 10.25 stays inside the half-width of 11. In the banner's 20 px box k is about
// 0.91 and the outer radius about 9.3 px.
void paint_ring(draw::PaintCx& cx, const QRectF& bounds, float value) {
    auto& p = cx.painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF c = bounds.center();
    const double k = bounds.width() / 22.0;
    const double r = 9.0 * k;
    const double outer = r + 1.25 * k;
    const double inner = r - 1.25 * k;
    QPainterPath track;
    track.addEllipse(c, outer, outer);
    track.addEllipse(c, inner, inner);
    // Odd-even filling leaves the inner circle open; with winding fill the two ellipses, drawn in
    // the same direction, would make a disc.
    track.setFillRule(Qt::OddEvenFill);
    p.fillPath(track, theme::kDanger.with_alpha(0.22f).hsla().to_qcolor());
    const QColor fill = kRing.hsla().to_qcolor();
    // A full turn reuses the track's path, so no joint shows where the arc's ends would meet.
    if (value >= 0.9999f) {
        p.fillPath(track, fill);
    } else if (value > 0.0001f) {
        const double a = 2.0 * std::numbers::pi * value;
        // Angle 0 is the bottom point and grows clockwise: with y pointing down, a quarter turn
        // gives (c.x − radius, c.y), the left side.
        const auto at = [&](double radius, double theta) {
            return QPointF(c.x() - radius * std::sin(theta), c.y() + radius * std::cos(theta));
        };
        QPainterPath arc;
        // Below about 0.0016 of a turn the sector is a mere sliver, so a dot as wide as the stroke
        // is drawn halfway along it.
        if (a < 0.01) {
            arc.addEllipse(at(r, a / 2), 1.25 * k, 1.25 * k);
        } else {
            // Qt measures arcs from 3 o'clock counter-clockwise in degrees; the
            // bottom point is at -90, and clockwise on screen is positive here.
            const double deg = a * 180.0 / std::numbers::pi;
            // The outline follows the outer edge, crosses to the inner one and comes back. For
            // value 0.25 deg is 90: the outer arc goes from −90 to −180, the inner one returns
            // from −180 to −90.
            arc.moveTo(at(outer, 0));
            arc.arcTo(QRectF(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer), -90.0, -deg);
            arc.lineTo(at(inner, a));
            arc.arcTo(QRectF(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner), -90.0 - deg, deg);
            arc.closeSubpath();
        }
        p.fillPath(arc, fill);
    }
    p.restore();
}

OfflineBannerView::OfflineBannerView(QPointer<state::offline::OfflineStore> store,
                                     draw::Canvas& window, QObject* parent)
    : draw::View(parent),
      store_(std::move(store)),
      ring_(draw::Anim::fresh(window.now(), theme::kRingMs, draw::kEaseLinear)),
      ticker_(window.time()) {
    ring_.from = ring_.to = ring_.origin = 1.0f;
    repaint_on(store_.data(), *this);
}

draw::Element OfflineBannerView::render(draw::Canvas& window) {
    draw::Element root = draw::div();
    root.id("offline-banner-view").relative().w(pct(100)).h(pct(100));
    const auto* store = store_.data();
    if (!store || !store->offline()) {
        shown_ = false;
        ticker_.stop();
        return root;
    }
    const auto now = window.now();
    // 15 s left of 60 gives 0.25; an interval of 0 skips the division and gives 0.
    const float target = store->interval_secs() != 0
                             ? std::min(1.0f, static_cast<float>(store->seconds_left()) /
                                                  static_cast<float>(store->interval_secs()))
                             : 0.0f;
    if (store->countdown_shown()) {
        if (shown_) {
            ring_.animate_to(now, target, window.reduce_motion());
        } else {
            // First render of an outage: jump to the target instead of sweeping from where the
            // last outage left the ring.
            ring_.animate_to(now, target, true);
        }
    }
    shown_ = true;
    if (ring_.is_running(now)) {
        // A running ticker is left alone, as render() is called again for the ticks it produces.
        if (!ticker_.running())
            ticker_.start_period(draw::Canvas::kFrameInterval, [self = QPointer(this)] {
                if (self) self->notify();
            });
    } else {
        ticker_.stop();
    }
    const float ring = ring_.value(now);

    auto hover = draw::keyed_anim(window, "offline-banner", theme::kBannerHoverMs, draw::kEase);
    // tip_open() holds the card fully open whatever the pointer does.
    const float t = store->tip_open() ? 1.0f : draw::anim_value(hover, window);

    draw::Element ring_canvas =
        draw::paint_box([ring](draw::PaintCx& cx, const QRectF& b) { paint_ring(cx, b, ring); });
    ring_canvas.id("offline-ring").w(pct(100)).h(pct(100));
    draw::Element seconds = draw::div();
    seconds.absolute()
        .top(px(0))
        .left(px(0))
        .w(pct(100))
        .h(pct(100))
        .flex()
        .items_center()
        .justify_center()
        .text_size(9)
        .line_height(9)
        .font_weight(600)
        .text_colour(theme::kOfflinePillText.hsla());
    if (store->countdown_shown())
        seconds.id("offline-seconds").child(draw::text(std::to_string(store->seconds_left())));
    draw::Element ring_box = draw::div();
    ring_box.relative()
        .flex_none()
        .w(px(20))
        .h(px(20))
        .ml(2)
        .child(std::move(ring_canvas))
        .child(std::move(seconds));

    draw::Element title = draw::div();
    title.flex_none().child(draw::text(texts::kOfflineTitle));
    draw::Element pill = draw::div();
    pill.id("offline-banner")
        .flex()
        .flex_none()
        .items_center()
        .justify_center()
        .gap(8)
        .h(px(26))
        .padding({0, 14, 0, 14})
        .rounded(8)
        .border(1, theme::kDanger.with_alpha(0.35f).hsla())
        .bg(theme::kOfflinePill.hsla())
        .shadows(shadow(6, 20, 0.35f))
        .text_size(12)
        .font_weight(500)
        .line_height(16)
        .text_colour(theme::kOfflinePillText.hsla())
        .child(draw::svg_icon("icons/wifi-off.svg", 16, kRing))
        .child(std::move(title))
        .child(std::move(ring_box));
    draw::on_hover_anim(pill, hover);
    draw::Element row = draw::div();
    row.absolute().top(px(1)).left(px(0)).w(pct(100)).flex().justify_center().child(
        std::move(pill));
    root.child(std::move(row));

    if (t > 0) {
        draw::Element card = draw::div();
        card.id("offline-details")
            .w(px(430))
            .padding({12, 15, 12, 15})
            .rounded(10)
            .border(1, theme::kDanger.with_alpha(0.28f).hsla())
            .bg(theme::kOfflineCard.hsla())
            .shadows(shadow(12, 32, 0.45f))
            .text_size(12)
            .font_weight(400)
            .line_height_rel(1.55f)
            .text_colour(theme::kOfflineCardText.hsla())
            .opacity(t)
            .flex_col()
            .gap(8);
        // The wrap width of 400 is the card's 430 less its side padding of 15 twice.
        draw::ParaStyle para{
            std::nullopt, theme::kOfflineCardText.hsla(), 12.0f, 400.0f, 12.0f * 1.55f, 400.0f};
        card.child(draw::paragraph(texts::kOfflineDetails1, para, window))
            .child(draw::paragraph(texts::kOfflineDetails2, para, window));
        draw::Element card_row = draw::div();
        // The card drops as it fades in: top is 25 at the start, 29 halfway and 33 at the end, 6
        // px below the pill, which spans 1 to 27.
        card_row.absolute()
            .top(px(33 - 8 * (1 - t)))
            .left(px(0))
            .w(pct(100))
            .flex()
            .justify_center()
            .child(std::move(card));
        root.child(std::move(card_row));
    }
    return root;
}

}  // namespace zm_ui::views::offline_banner
