/*
 * Draws the overlay store's current notice as a card whose opacity and distance from the bottom
 * edge follow one animation. repaint_on ties the view to the store; each render then steers the
 * animation towards shown or hidden and asks for another frame while it is still running.
 */
#include "views/toast.h"

#include <array>
#include <utility>

#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/observe.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/state/overlay.h"

namespace zm_ui::views::toast {

namespace {

using draw::pct;
using draw::px;

// The widest card less its side padding: 400 - 2 * 24.
constexpr float kTextWidth = 352.0f;
constexpr std::array<draw::GradientStop, 2> kToastFill{
    {{theme::kOnline.with_alpha(0.95f), 0.0f}, {theme::kOnlineDeep.with_alpha(0.95f), 1.0f}}};

}  // namespace

ToastLayer::ToastLayer(QPointer<state::overlay::OverlayStore> overlay, draw::TimeSource& time,
                       QObject* parent)
    : draw::View(parent),
      overlay_(std::move(overlay)),
      anim_(draw::Anim::fresh(time.now(), theme::kEntranceMs, draw::kEaseStandard)) {
    repaint_on(overlay_.data(), *this);
}

draw::Element ToastLayer::render(draw::Canvas& window) {
    draw::Element root = draw::div();
    root.id("toast-view").absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    const auto* overlay = overlay_.data();
    // The QPointer turns null if the store is destroyed first; the layer then stays empty.
    if (!overlay || !overlay->notice()) return root;
    const auto& notice = *overlay->notice();
    const auto now = window.now();
    // A new id starts the animation afresh, so a notice that replaces another makes its own
    // entrance.
    if (notice.id != generation_) {
        generation_ = notice.id;
        anim_ = draw::Anim::fresh(now, anim_.base_duration_ms, anim_.ease);
    }
    // A notice no longer visible but still in the store keeps being drawn, which lets the card
    // slide out.
    anim_.animate_to(now, notice.visible ? 1.0f : 0.0f, window.reduce_motion());
    if (anim_.is_running(now)) window.request_animation_frame();
    const float v = anim_.value(now);

    // Sizes and weights must match the two paragraph styles below, or the measured wrapping
    // differs from the drawn one. One wrapped paragraph is enough to fix the card at full width.
    const bool wide =
        draw::wrap_lines(notice.title, 13.0f, 600.0f, kTextWidth, window).size() >= 2 ||
        draw::wrap_lines(notice.text, 12.0f, 500.0f, kTextWidth, window).size() >= 2;
    const draw::Shadow glow{0, 8, 24, 0, theme::kOnline.with_alpha(0.4f), false};
    draw::Element card = draw::div();
    card.id("copied-toast")
        .relative()
        .padding({14, 24, 14, 24})
        .rounded(12)
        .shadows(draw::outer_box_shadows(std::span(&glow, 1)))
        .opacity(v)
        .text_align(draw::TextAlign::Center)
        .max_w(px(400));
    if (wide) card.w(px(400));
    card.child(draw::fill_background(draw::Fill::linear(135.0f, kToastFill), 12.0f));
    draw::ParaStyle title{std::nullopt, theme::kWhite.hsla(), 13.0f, 600.0f, 19.5f, kTextWidth};
    draw::ParaStyle text{std::nullopt, theme::kWhite.with_alpha(0.9f).hsla(), 12.0f, 500.0f, 18.0f,
                         kTextWidth};
    draw::Element title_block = draw::div();
    title_block.mb(4).child(draw::paragraph(notice.title, title, window));
    card.child(std::move(title_block)).child(draw::paragraph(notice.text, text, window));

    // v = 0 puts the bottom at 24 - 100 = -76, v = 0.5 at -26 and v = 1 at 24.
    draw::Element positioner = draw::div();
    positioner.absolute()
        .left(px(0))
        .w(pct(100))
        .bottom(px(24 - 100 * (1 - v)))
        .flex()
        .justify_center()
        .child(std::move(card));
    root.child(std::move(positioner));
    return root;
}

}  // namespace zm_ui::views::toast
