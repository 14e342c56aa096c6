/*
 * Draws a pulsing image centred on the play panel's status dot while the server is online. Status
 * changes start or clear the pulse and set the clock demand; ticks then ask for repaints, and
 * render turns the time since the pulse began into a size and an opacity. The dot's place comes
 * from the shared anchor, so nothing is drawn until the anchor has bounds.
 */
#include "views/halo.h"

#include <array>
#include <utility>

#include "draw/anim.h"
#include "theme.h"
#include "views/play.h"
#include "zm_ui/draw/canvas.h"

namespace zm_ui::views::halo {

namespace {

using draw::pct;
using draw::px;

constexpr std::uint32_t kOnline = 1;
// The dot is 10 px: the halo covers twice that at rest.
constexpr float kRestSide = 20.0f;
// Both tracks turn at the half-way point and end where they begin, so the loop has no jump: the
// side goes from 20 to 32 and back.
constexpr std::array<draw::Keyframe, 3> kHaloScale{{{0.0f, 1.0f}, {0.5f, 1.6f}, {1.0f, 1.0f}}};
constexpr std::array<draw::Keyframe, 3> kHaloOpacity{{{0.0f, 0.45f}, {0.5f, 0.9f}, {1.0f, 0.45f}}};

}  // namespace

HaloView::HaloView(QPointer<state::status::StatusStore> status, QPointer<draw::AnimClock> clock,
                   std::shared_ptr<play::DotAnchor> anchor, draw::Canvas& window, QObject* parent)
    : draw::View(parent), status_(std::move(status)), anchor_(std::move(anchor)), window_(window) {
    if (clock) {
        demand_ = clock->demand();
        connect(clock.data(), &draw::AnimClock::ticked, this, &HaloView::on_tick);
    }
    if (status_) connect(status_.data(), &Store::changed, this, &HaloView::on_status_change);
    on_status_change();
}

// Also called by the constructor to set the first state. A hidden window or reduced motion drops
// only the demand and keeps pulse_start_, while leaving the online state, or having no store,
// clears both.
void HaloView::on_status_change() {
    const auto* status = status_.data();
    if (status != nullptr && status->state() == kOnline) {
        // Kept across window activation: the pulse runs on where it was.
        if (!pulse_start_) pulse_start_ = window_.now();
        if (status->window_visible() && !window_.reduce_motion())
            demand_.set(theme::kHaloRate);
        else
            demand_.clear();
    } else {
        pulse_start_.reset();
        demand_.clear();
    }
    notify();
}

void HaloView::on_tick() {
    // Other views may keep the clock ticking, so a tick without a pulse is ignored.
    if (pulse_start_) notify();
}

draw::Element HaloView::render(draw::Canvas& window) {
    draw::Element root = draw::div();
    root.id("halo-view").absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    if (!pulse_start_ || !anchor_ || !anchor_->bounds()) return root;
    const QRectF dot = *anchor_->bounds();
    const float cx = static_cast<float>(dot.x() + dot.width() / 2);
    const float cy = static_cast<float>(dot.y() + dot.height() / 2);
    // Under reduced motion these values stand: a still halo at rest size and full opacity.
    float side = kRestSide;
    float opacity = 1.0f;
    if (!window.reduce_motion()) {
        const float phase = draw::keyframe_phase(window.now(), *pulse_start_, theme::kHaloPulseMs);
        side = kRestSide * draw::Keyframes{kHaloScale, theme::kHaloPulseMs}.sample(phase);
        opacity = draw::Keyframes{kHaloOpacity, theme::kHaloPulseMs}.sample(phase);
    }
    draw::Element glow = draw::image("fx/status-halo.png");
    glow.id("status-halo")
        .absolute()
        .left(px(cx - side / 2))
        .top(px(cy - side / 2))
        .w(px(side))
        .h(px(side))
        .opacity(opacity);
    root.child(std::move(glow));
    return root;
}

}  // namespace zm_ui::views::halo
