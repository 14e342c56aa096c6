/*
 * Draws the support dialog, a card with a help text and one gradient button per channel, and
 * handles its clicks. Each render builds the whole tree anew; hover progress lives in tweens keyed
 * in the window, not in the view. The click listeners share one constant set of dependencies and
 * end in copy_contact or close_support, which skip any hook that is not set.
 */
#include <array>
#include <memory>
#include <span>
#include <utility>

#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "modals/close_button.h"
#include "modals/support.h"
#include "theme.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/sounds.h"
#include "zm_ui/texts.h"

namespace zm_ui::modals::support {

namespace {

using draw::pct;
using draw::px;
using draw::Rgb;
using state::overlay::ModalKind;

// Changes together with the text width below: padding and border take 66 px, so a card of 500
// would need a text width of 434.
constexpr float kSupportCardWidth = 480.0f;
// The card's content width: less its padding and border.
constexpr float kSupportTextWidth = 414.0f;

// `button_id` names the element and `tween_id` keys its hover tween, so both must differ between
// channels. `brand` tints the shadow; `rest` and `hover` are the two gradients.
struct Channel {
    Contact contact;
    const char* button_id;
    const char* tween_id;
    const char* label;
    const char* icon;
    Rgb brand;
    std::array<draw::GradientStop, 2> rest;
    std::array<draw::GradientStop, 2> hover;
};

// The order here is the order of the buttons in the row. A new channel also needs its own case in
// contact_handle and show_copied_notice, where anything but Telegram is treated as Discord.
constexpr Channel kChannels[] = {
    {Contact::Discord,
     "support-discord-btn",
     "support-discord-anim",
     "Discord",
     "icons/discord.svg",
     Rgb::hex(0x5865f2),
     {{{Rgb::hex(0x5865f2), 0.0f}, {Rgb::hex(0x4752c4), 1.0f}}},
     {{{Rgb::hex(0x6b77f5), 0.0f}, {Rgb::hex(0x5865f2), 1.0f}}}},
    {Contact::Telegram,
     "support-telegram-btn",
     "support-telegram-anim",
     "Telegram",
     "icons/telegram.svg",
     Rgb::hex(0x0088cc),
     {{{Rgb::hex(0x0088cc), 0.0f}, {Rgb::hex(0x006699), 1.0f}}},
     {{{Rgb::hex(0x00aaff), 0.0f}, {Rgb::hex(0x0088cc), 1.0f}}}},
};

using SharedDeps = std::shared_ptr<const SupportModalDeps>;

// The gradient switches as soon as the hover state does, while the shadow and the rise of up to 2
// px follow the tween value `t`.
draw::Element channel_button(const Channel& channel, const SharedDeps& deps, draw::Canvas& window) {
    auto hover = draw::keyed_anim(window, channel.tween_id, theme::kHoverMs, theme::kHoverEase);
    const float t = draw::anim_value(hover, window);
    const bool hovered = draw::anim_is_on(hover);
    const std::array<draw::Shadow, 1> rest{{{0, 4, 12, 0, channel.brand.with_alpha(0.3f), false}}};
    const std::array<draw::Shadow, 1> lifted{
        {{0, 6, 20, 0, channel.brand.with_alpha(0.4f), false}}};
    const auto shadows = draw::lerp_shadows(rest, lifted, t);

    draw::FillCanvas fc;
    fc.fills.push_back(
        draw::Fill::linear(135.0f, hovered ? std::span(channel.hover) : std::span(channel.rest)));
    fc.radius = theme::kButtonRadius;
    draw::Element fill = draw::fill_canvas(std::move(fc));
    fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));

    draw::Element label = draw::text(channel.label);
    label.flex_none();
    // Growing from a zero basis gives the buttons equal widths whatever their labels: of 414 px,
    // less the 12 px gap, each of the two gets 201.
    draw::Element button = draw::div();
    button.id(channel.button_id)
        .relative()
        .top(px(-2.0f * t))
        .flex()
        .items_center()
        .justify_center()
        .grow(1)
        .shrink(1)
        .basis(pct(0))
        .gap(10)
        .padding({16, 20, 16, 20})
        .rounded(theme::kButtonRadius)
        .shadows(draw::outer_box_shadows(shadows))
        .text_size(14)
        .font_weight(600)
        .line_height(18)
        .text_colour(theme::kWhite.hsla())
        .cursor_pointer()
        .child(std::move(fill))
        .child(draw::svg_icon(channel.icon, 20, theme::kWhite))
        .child(std::move(label))
        .on_click([contact = channel.contact, deps](const draw::MouseEvent&, draw::EventCx&) {
            copy_contact(contact, *deps);
        });
    draw::on_hover_anim(button, std::move(hover));
    return button;
}

// Shared by the close button and the backdrop. The click sounds even if the overlay store is
// already gone.
void close_support(const SupportModalDeps& deps) {
    if (deps.play_sound) deps.play_sound(sound::SoundKind::Click);
    if (deps.overlay) deps.overlay->close(ModalKind::Support);
}

}  // namespace

// Returns a reference into `contacts`, so the result is valid only as long as that object.
const std::string& contact_handle(const SupportContacts& contacts, Contact contact) {
    return contact == Contact::Telegram ? contacts.telegram_handle : contacts.discord_name;
}

// The clipboard is filled before the notice, because the notice tells the user that the handle has
// been copied.
void copy_contact(Contact contact, const SupportModalDeps& deps) {
    if (deps.play_sound) deps.play_sound(sound::SoundKind::Click);
    if (deps.copy_text) deps.copy_text(contact_handle(deps.contacts, contact));
    if (deps.show_notice) deps.show_notice(contact);
}

// The dependencies move into a shared constant object, so listeners can hold them without copying
// the contacts and hooks.
SupportModal::SupportModal(SupportModalDeps deps, QObject* parent)
    : draw::View(parent), deps_(std::make_shared<const SupportModalDeps>(std::move(deps))) {}

draw::Element SupportModal::render(draw::Canvas& window) {
    // Listeners share the dependencies: a click may outlive this render.
    const SharedDeps deps = deps_;
    draw::Element card = draw::modal_card("support-card", kSupportCardWidth);
    card.child(dialog_close_button(
        "support-close-btn", "support-close-btn", 1.0f, window,
        [deps](const draw::MouseEvent&, draw::EventCx&) { close_support(*deps); }));
    card.child(
        draw::modal_header(texts::kSupportTitle, std::nullopt, 20, kSupportTextWidth, 20, window));
    draw::Element help = draw::div();
    help.id("support-help")
        .mb(24)
        .child(draw::paragraph(texts::kSupportHelp,
                               draw::ParaStyle{std::nullopt, theme::kSecondaryText.hsla(), 13, 500,
                                               20.8f, kSupportTextWidth},
                               window));
    card.child(std::move(help));
    draw::Element row = draw::div();
    row.flex().gap(12);
    // Each button captures the shared pointer as well, so its click does not depend on this view
    // still existing.
    for (const auto& channel : kChannels) row.child(channel_button(channel, deps_, window));
    card.child(std::move(row));

    draw::Element backdrop = draw::div();
    backdrop.id("support-overlay")
        .absolute()
        .top(px(0))
        .left(px(0))
        .w(pct(100))
        .h(pct(100))
        .bg(theme::kDialogBackdrop.hsla())
        .on_click([deps](const draw::MouseEvent&, draw::EventCx&) { close_support(*deps); });
    draw::Element frame = draw::modal_frame(std::move(backdrop), std::move(card));
    frame.padding({1, 0, 0, 0});
    return frame;
}

}  // namespace zm_ui::modals::support
