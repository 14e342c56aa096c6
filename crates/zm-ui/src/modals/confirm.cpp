/*
 * Draws a yes-or-no question from the overlay store's pending request and sends the answer back to
 * that store. The texts are read afresh on each render, so the view keeps no copy of the question,
 * and the observer set up in the constructor repaints it when the store changes. Both buttons and
 * the backdrop end in the same answer function.
 */
#include "modals/confirm.h"

#include <string>
#include <utility>

#include "draw/colour.h"
#include "draw/element_anim.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/observe.h"
#include "zm_ui/sounds.h"

namespace zm_ui::modals::confirm {

namespace {

// The card's width inside its padding and border.
constexpr float kTextWidth = ConfirmDialog::kCardWidth - 2 * theme::kCardPadding - 2.0f;

}  // namespace

void answer_confirm(state::overlay::OverlayStore* overlay, const views::PlaySound& play_sound,
                    bool answer) {
    // The sound does not depend on the store, so the click is still heard after the store is gone.
    if (play_sound) play_sound(sound::SoundKind::Click);
    if (overlay) overlay->answer_pending(answer);
}

ConfirmDialog::ConfirmDialog(QPointer<state::overlay::OverlayStore> overlay,
                             views::PlaySound play_sound, QObject* parent)
    : draw::View(parent), overlay_(std::move(overlay)), play_sound_(std::move(play_sound)) {
    // Lives as long as the store: the request it shows is the store's.
    views::repaint_on(overlay_.data(), *this);
}

draw::Element ConfirmDialog::render(draw::Canvas& window) {
    // Copied out of the request, which stays untouched in the store, because the two labels are
    // moved into the buttons below.
    std::string title;
    std::string text;
    std::string confirm_label;
    std::string cancel_label;
    if (const auto* overlay = overlay_.data()) {
        if (const auto& request = overlay->pending_confirm()) {
            title = request->title;
            text = request->text;
            confirm_label = request->confirm_label;
            cancel_label = request->cancel_label;
        }
    }

    // The tweens are looked up by key on each render, so their progress outlives the rebuilt
    // elements. The two keys must differ, or both buttons would share one hover state.
    const auto cancel_hover =
        draw::keyed_anim(window, "confirm-cancel", theme::kHoverMs, theme::kHoverEase);
    const auto ok_hover =
        draw::keyed_anim(window, "confirm-ok", theme::kHoverMs, theme::kHoverEase);
    // Captures the store pointer and the sound by value instead of the dialog, so a handler does
    // not depend on the view's lifetime, and a destroyed store reads as null.
    const auto answer = [overlay = overlay_, play_sound = play_sound_](bool yes) {
        answer_confirm(overlay.data(), play_sound, yes);
    };

    draw::Element cancel = draw::action_button(
        "confirm-cancel", draw::ButtonVariant::Neutral, std::move(cancel_label),
        draw::anim_value(cancel_hover, window), cancel_hover, draw::anim_is_on(cancel_hover));
    cancel.on_click([answer](const draw::MouseEvent&, draw::EventCx&) { answer(false); });
    draw::Element ok = draw::action_button(
        "confirm-ok", draw::ButtonVariant::Danger, std::move(confirm_label),
        draw::anim_value(ok_hover, window), ok_hover, draw::anim_is_on(ok_hover));
    ok.on_click([answer](const draw::MouseEvent&, draw::EventCx&) { answer(true); });

    draw::Element buttons = draw::div();
    buttons.grid(2).gap(12).child(cancel).child(ok);

    draw::Element card = draw::modal_card("confirm-card", kCardWidth);
    card.child(draw::modal_header(title, draw::Subtitle{text, 19.5f}, 18.0f, kTextWidth, 28.0f,
                                  window))
        .child(buttons);

    // A click here gives an answer instead of merely hiding the dialog, so the request is settled
    // on this path too.
    draw::Element backdrop = draw::div();
    backdrop.id("confirm-overlay")
        .inset_0()
        .bg(theme::kDialogBackdrop.hsla())
        .on_click([answer](const draw::MouseEvent&, draw::EventCx&) { answer(false); });

    draw::Element frame = draw::modal_frame(backdrop, card);
    frame.style().padding.top = 1.0f;
    return frame;
}

}  // namespace zm_ui::modals::confirm
