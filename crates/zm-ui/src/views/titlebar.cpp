/*
 * Draws the strip at the top of the window and turns mouse input on it into window commands. Each
 * render builds a new element tree, while hover and press progress live in animations looked up by
 * id on the canvas. The button handlers switch those animations or call the sound, the platform
 * and the quit command; a later render reads the new values.
 */
#include "views/titlebar.h"

#include <QWindow>
#include <utility>

#include "draw/element_anim.h"
#include "draw/widgets.h"
#include "theme.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/platform.h"
#include "zm_ui/sounds.h"

namespace zm_ui::views::titlebar {

namespace {

using draw::pct;
using draw::px;

struct ButtonLook {
    const char* id;
    const char* press_id;
    const char* icon;
    draw::Rgb plate_from, plate_to, icon_from, icon_to;
};

// Order matters: render loops over exactly two entries and takes index 1 as the close button. Each
// plate begins as its own end colour at zero alpha, so hovering fades it in without passing
// through another colour.
constexpr ButtonLook kButtons[] = {
    {"minimize-btn", "minimize-btn-active", "icons/minimize.svg", theme::kWhite.with_alpha(0.0f),
     theme::kWhite.with_alpha(0.1f), theme::kMutedText, theme::kText},
    {"close-btn", "close-btn-active", "icons/close-12.svg", theme::kDanger.with_alpha(0.0f),
     theme::kDanger, theme::kMutedText, theme::kWhite},
};

}  // namespace

TitlebarView::TitlebarView(platform::Platform& platform, PlaySound play_sound, Command quit,
                           QObject* parent)
    : draw::View(parent),
      platform_(platform),
      play_sound_(std::move(play_sound)),
      quit_(std::move(quit)) {}

draw::Element TitlebarView::render(draw::Canvas& window) {
    // The handlers hold copies and raw pointers rather than this, so the platform and the canvas
    // must outlive the element tree.
    platform::Platform* system = &platform_;
    const PlaySound play_sound = play_sound_;
    const Command quit = quit_;
    draw::Canvas* canvas = &window;
    draw::Element buttons = draw::div();
    buttons.flex();
    for (std::size_t i = 0; i < 2; ++i) {
        const ButtonLook& look = kButtons[i];
        auto hover = draw::keyed_anim(window, look.id, theme::kWindowButtonMs, draw::kEase);
        auto press = draw::keyed_anim(window, look.press_id, theme::kWindowButtonMs, draw::kEase);
        const float h = draw::anim_value(hover, window);
        const float p = draw::anim_value(press, window);
        // A full press (p = 1) gives s = 0.92: the plate shrinks from 40 by 28 to 36.8 by 25.76
        // and moves in by 1.6 and 1.12 to stay centred. The slot keeps its full size, so the
        // clickable area does not shrink.
        const float s = 1.0f - 0.0799999833f * p;
        draw::Element plate = draw::div();
        plate.absolute()
            .w(px(40 * s))
            .h(px(28 * s))
            .left(px((40 - 40 * s) / 2))
            .top(px((28 - 28 * s) / 2))
            .rounded(4 * s)
            .bg(draw::Rgb::lerp(look.plate_from, look.plate_to, h).hsla());
        const float icon = 12 * s;
        draw::Element slot = draw::div();
        slot.id(look.id)
            .relative()
            .flex()
            .items_center()
            .justify_center()
            .flex_none()
            .w(px(40))
            .h(px(28))
            .cursor_pointer()
            .child(std::move(plate))
            .child(
                draw::svg_icon(look.icon, icon, draw::Rgb::lerp(look.icon_from, look.icon_to, h)));
        // A press ends on release, or when the pointer leaves the button.
        slot.on_hover([hover, press](bool on, draw::EventCx&) {
            draw::anim_set_on(hover, on);
            if (!on) draw::anim_set_on(press, false);
        });
        slot.on_mouse_down(Qt::LeftButton, [press](const draw::MouseEvent&, draw::EventCx& cx) {
            // Without this the press would also reach the bar's handler below and start dragging
            // the window.
            cx.stop_propagation();
            draw::anim_set_on(press, true);
        });
        slot.on_mouse_up(Qt::LeftButton, [press](const draw::MouseEvent&, draw::EventCx&) {
            draw::anim_set_on(press, false);
        });
        const bool close = i == 1;
        slot.on_click(
            [system, play_sound, quit, canvas, close](const draw::MouseEvent&, draw::EventCx&) {
                // Both callbacks are tested first because calling an empty std::function throws.
                if (play_sound) play_sound(sound::SoundKind::Click);
                if (close) {
                    if (quit) quit();
                } else if (QWidget* top = canvas->window()) {
                    system->minimise(*top);
                }
            });
        buttons.child(std::move(slot));
    }
    draw::Element bar = draw::div();
    bar.id("titlebar")
        .absolute()
        .top(px(0))
        .left(px(0))
        .w(pct(100))
        .h(px(28))
        .flex()
        .items_center()
        .justify(draw::Justify::End)
        .padding({0, 4, 0, 4})
        .on_mouse_down(Qt::LeftButton,
                       [canvas](const draw::MouseEvent&, draw::EventCx&) {
                           // The window system carries out the drag from here on. The handle is
                           // null as long as the widget has no native window.
                           if (QWindow* handle = canvas->window()->windowHandle())
                               handle->startSystemMove();
                       })
        .child(std::move(buttons));
    draw::Element root = draw::div();
    root.id("titlebar-view").relative().w(pct(100)).h(pct(100)).child(std::move(bar));
    return root;
}

}  // namespace zm_ui::views::titlebar
