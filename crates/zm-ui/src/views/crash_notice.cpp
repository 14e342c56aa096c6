/*
 * Shows the crash text from the overlay store as a card that slides down and fades in, with a
 * button that dismisses it. The view remembers which text it is showing and since when, and each
 * render works out the entrance progress from that time. While the entrance runs, render asks for
 * the next frame itself; after that, redraws come from store changes or the button's hover
 * animation. Dismissing goes through the store, and the next render then finds no text and forgets
 * the entrance.
 */
#include "views/crash_notice.h"

#include <array>
#include <chrono>
#include <utility>

#include "draw/anim.h"
#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/observe.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/texts.h"

namespace zm_ui::views::crash {

namespace {

using draw::pct;
using draw::px;

constexpr std::array<draw::GradientStop, 2> kCrashTint{
    {{theme::kDanger.with_alpha(0.15f), 0.0f}, {theme::kDangerDark.with_alpha(0.15f), 1.0f}}};

}  // namespace

CrashNoticeView::CrashNoticeView(QPointer<state::overlay::OverlayStore> overlay, QObject* parent)
    : draw::View(parent), overlay_(std::move(overlay)) {
    // Ties repaints to the overlay store; the view holds no copy of the crash text beyond the one
    // used to notice a change.
    repaint_on(overlay_.data(), *this);
}

draw::Element CrashNoticeView::render(draw::Canvas& window) {
    draw::Element root = draw::div();
    root.id("crash-notice-view").absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    const auto* overlay = overlay_.data();
    if (!overlay || !overlay->crash_text()) {
        // Forgetting both values makes the next crash play the entrance again, even if its text is
        // the same as this one.
        shown_text_.reset();
        appeared_at_.reset();
        return root;
    }
    const std::string& crash = *overlay->crash_text();
    const auto now = window.now();
    // A different text arriving while the card is up also restarts the entrance from the top.
    if (!appeared_at_ || shown_text_ != crash) {
        shown_text_ = crash;
        appeared_at_ = now;
    }
    // Share of the entrance that has passed: half of kEntranceMs gives 0.5. A time before the
    // start counts as 0, and the value runs past 1 once the entrance is over, which the next test
    // relies on.
    const float t =
        now < *appeared_at_
            ? 0.0f
            : static_cast<float>(
                  std::chrono::duration<double, std::milli>(now - *appeared_at_).count()) /
                  static_cast<float>(theme::kEntranceMs);
    float v = 1.0f;
    // Under reduced motion v stays 1, so the card appears in place at once. Otherwise frames are
    // requested only until v reaches 1, which ends the chain.
    if (t < 1.0f && !window.reduce_motion()) {
        v = draw::cubic_bezier(draw::kEaseOut, t);
        if (v < 1.0f) window.request_animation_frame();
    }

    auto hover = draw::keyed_anim(window, "crash-close", theme::kCloseHoverMs, draw::kEase);
    const float h = draw::anim_value(hover, window);
    // The click handler holds a guarded pointer of its own, because the click comes after this
    // render and the store may be gone by then.
    const QPointer<state::overlay::OverlayStore> store = overlay_;
    draw::Element close = draw::div();
    close.id("crash-close")
        .flex_none()
        .pad(4)
        .font_family(theme::kSystemUiFamily)
        .text_size(20)
        .font_weight(400)
        .line_height(20)
        .text_colour(draw::Rgb::lerp(theme::kSecondaryText, theme::kText, h).hsla())
        .cursor_pointer()
        .on_click([store](const draw::MouseEvent&, draw::EventCx&) {
            if (store) store->dismiss_crash();
        })
        .child(draw::text("\xC3\x97"));
    // Uses the same animation that gave h above, so entering or leaving the button moves its
    // colour on later renders.
    draw::on_hover_anim(close, hover);

    draw::FillCanvas fc;
    fc.fills = {draw::Fill::solid(theme::kCrashNotice), draw::Fill::linear(135.0f, kCrashTint)};
    fc.radius = 12;
    // Equal to the card's border width, so that the ground reaches out under the border instead of
    // stopping inside it.
    fc.outset = 1;
    draw::Element fill = draw::fill_canvas(std::move(fc));
    fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));

    draw::Element icon = draw::div();
    icon.flex_none()
        .font_family("Apple Color Emoji")
        .text_size(24)
        .line_height(33)
        .child(draw::text("\xE2\x9A\xA0\xEF\xB8\x8F"));
    draw::Element title = draw::div();
    title.text_size(14)
        .font_weight(600)
        .line_height(18)
        .text_colour(theme::kDanger.hsla())
        .mb(4)
        .child(draw::text(texts::kGameCrashedTitle));
    // The text is limited to 350 px and ends in an ellipsis if longer. The zero minimum width,
    // here and on the column, lets both shrink below the text's natural width; without it a long
    // message would push the close button out.
    draw::Element body = draw::text(crash);
    body.id("crash-text")
        .max_w(px(350))
        .min_w(px(0))
        .text_size(12)
        .line_height(16)
        .text_colour(theme::kSecondaryText.hsla())
        .overflow_hidden()
        .text_ellipsis();
    draw::Element column = draw::div();
    column.flex_col().shrink(1).min_w(px(0)).child(std::move(title)).child(std::move(body));

    draw::Element card = draw::div();
    card.id("crash-notification")
        .relative()
        .flex()
        .items_center()
        .gap(12)
        .max_w(px(500))
        .padding({12, 16, 12, 16})
        .border(1, theme::kDanger.with_alpha(0.4f).hsla())
        .rounded(12)
        .opacity(v)
        .child(std::move(fill))
        .child(std::move(icon))
        .child(std::move(column))
        .child(std::move(close));
    draw::Element positioner = draw::div();
    positioner.absolute()
        .top(px(60 - 20 * (1 - v)))
        .left(px(0))
        .w(pct(100))
        .flex()
        .justify_center()
        .child(std::move(card));
    root.child(std::move(positioner));
    return root;
}

}  // namespace zm_ui::views::crash
