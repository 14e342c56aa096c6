/*
 * Builds the settings dialog's repeated pieces as element trees: a switch row, a path field, and
 * the browse and reset buttons. Borders, shadows and offsets are blended by a tween value from 0
 * to 1, while the switch and button gradients are picked whole by a bool and so flip at once. The
 * switch row looks up its own hover tween; the two buttons get theirs from the caller and only
 * attach the hover handling. prepare_path_input makes the Qt line edit see-through, so that the
 * box drawn by path_field shows behind its text.
 */
#include "modals/settings/parts.h"

#include <QLineEdit>
#include <QPalette>
#include <array>
#include <utility>

#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "theme.h"
#include "zm_ui/draw/text.h"

namespace zm_ui::modals::settings::parts {

namespace {

using draw::pct;
using draw::px;
using draw::Rgb;
using draw::Shadow;

constexpr std::array<Shadow, 2> kRowShadows{{{0, 2, 8, 0, theme::kBlack.with_alpha(0.15f), false},
                                             {0, 1, 0, 0, theme::kWhite.with_alpha(0.03f), true}}};
constexpr theme::TwoStops kRowFill{
    {{Rgb::hex(0x111111, 0.9f), 0.0f}, {Rgb::hex(0x0d0d0d, 0.95f), 1.0f}}};
constexpr std::array<Shadow, 1> kTrackOff{{{0, 2, 4, 0, theme::kBlack.with_alpha(0.3f), true}}};
// One entry longer than kTrackOff: the accent glow has no counterpart in the off state, so
// lerp_shadows is given lists of different lengths here.
constexpr std::array<Shadow, 2> kTrackOn{{{0, 1, 0, 0, theme::kWhite.with_alpha(0.2f), true},
                                          {0, 0, 12, 0, theme::kAccent.with_alpha(0.3f), false}}};
constexpr theme::TwoStops kTrackOnFill{{{theme::kAccent, 0.0f}, {theme::kAccentDeep, 1.0f}}};
constexpr std::array<Shadow, 1> kKnobOff{{{0, 2, 6, 0, theme::kBlack.with_alpha(0.3f), false}}};
constexpr std::array<Shadow, 1> kKnobOn{{{0, 2, 8, 0, theme::kBlack.with_alpha(0.2f), false}}};
constexpr theme::TwoStops kKnobOnFill{{{theme::kWhite, 0.0f}, {Rgb::hex(0xf5f5f5), 1.0f}}};
constexpr theme::TwoStops kKnobOffFill{{{Rgb::hex(0x71717a), 0.0f}, {theme::kMutedText, 1.0f}}};

constexpr std::array<Shadow, 1> kFieldRest{{{0, 2, 4, 0, theme::kBlack.with_alpha(0.2f), true}}};
// The first entry equals the one in kFieldRest, so focusing changes nothing but the accent entry
// after it.
constexpr std::array<Shadow, 2> kFieldFocus{
    {{0, 2, 4, 0, theme::kBlack.with_alpha(0.2f), true},
     {0, 0, 0, 3, theme::kAccent.with_alpha(0.15f), false}}};
constexpr std::array<Shadow, 1> kBrowseRest{{{0, 2, 6, 0, theme::kBlack.with_alpha(0.2f), false}}};
constexpr std::array<Shadow, 1> kBrowseHover{
    {{0, 4, 12, 0, theme::kBlack.with_alpha(0.3f), false}}};
constexpr theme::TwoStops kBrowseFill{
    {{theme::kWhite.with_alpha(0.05f), 0.0f}, {theme::kWhite.with_alpha(0.02f), 1.0f}}};
constexpr theme::TwoStops kBrowseHoverFill{
    {{theme::kWhite.with_alpha(0.1f), 0.0f}, {theme::kWhite.with_alpha(0.05f), 1.0f}}};
constexpr theme::TwoStops kResetFill{
    {{theme::kDanger.with_alpha(0.1f), 0.0f}, {theme::kDanger.with_alpha(0.05f), 1.0f}}};
// Each stop has twice the alpha of its counterpart in kResetFill.
constexpr theme::TwoStops kResetHoverFill{
    {{theme::kDanger.with_alpha(0.2f), 0.0f}, {theme::kDanger.with_alpha(0.1f), 1.0f}}};

// Takes the element out of the flow and stretches it over its parent. The parent must be
// positioned itself (relative or absolute), and the layer has to be added before the content that
// should appear on top of it.
draw::Element over_parent(draw::Element element) {
    element.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    return element;
}

// A diagonal gradient layer for a parent's background. The radius has to match the parent's own
// rounding, or the gradient's corners would not follow the border. The shadows are taken by value
// and moved into the canvas; an empty list draws none.
draw::Element fill_of(const theme::TwoStops& stops, std::vector<Shadow> shadows, float radius) {
    return over_parent(
        draw::fill_canvas({{draw::Fill::linear(135.0f, stops)}, std::move(shadows), radius, 1, 1}));
}

}  // namespace

// Two tweens meet here: `v` is the switch position handed in by the caller, `h` the row's hover,
// looked up under row_id. Two rows with the same row_id in one window would therefore share their
// hover state.
draw::Element switch_row(const std::string& row_id, const std::string& label,
                         const std::string& switch_id, float v, bool on, float row_width,
                         draw::Canvas& window, draw::MouseFn on_click) {
    const auto hover = draw::keyed_anim(window, row_id, theme::kCloseHoverMs, draw::kEase);
    const float h = draw::anim_value(hover, window);

    // One blended list feeds both the element's outer shadows and the fill canvas, so both show
    // the same moment of the tween.
    const auto track_shadows = draw::lerp_shadows(kTrackOff, kTrackOn, v);
    draw::Element track = draw::div();
    track.absolute()
        .top(px(0))
        .left(px(0))
        .w(pct(100))
        .h(pct(100))
        .border(1, Rgb::lerp(theme::kBorder, theme::kAccent.with_alpha(0.5f), v).hsla())
        .rounded(13)
        .shadows(draw::outer_box_shadows(track_shadows))
        .child(fill_of(on ? kTrackOnFill : theme::kSunkenFill, track_shadows, 13));
    // The knob travels 22 px: left is 3 at v = 0 and 25 at v = 1, where its right edge is at 45
    // and again leaves 3 of the 48 px. Vertically 3 + 20 + 3 makes the switch's 26.
    draw::Element knob = draw::div();
    knob.absolute()
        .left(px(3 + 22 * v))
        .top(px(3))
        .w(px(20))
        .h(px(20))
        .rounded(10)
        .shadows(draw::outer_box_shadows(draw::lerp_shadows(kKnobOff, kKnobOn, v)))
        .child(
            draw::fill_background(draw::Fill::linear(135.0f, on ? kKnobOnFill : kKnobOffFill), 10));
    // Only the switch takes the click; the row around it just reacts to hovering. The knob is
    // added after the track so that it lies on top.
    draw::Element toggle = draw::div();
    toggle.id(switch_id)
        .relative()
        .flex_none()
        .w(px(48))
        .h(px(26))
        .cursor_pointer()
        .child(std::move(track))
        .child(std::move(knob))
        .on_click(std::move(on_click));

    draw::Element text = draw::div();
    // A long label wraps beside the switch instead of running under it.
    const float label_width = row_width - 2 - 40 - 48 - 8;
    // The width takes off the row's border (2), its side padding (2 x 20), the switch (48) and the
    // margin (8): a row of 500 leaves 402. The zero minimum width lets the label shrink instead of
    // pushing the switch out.
    text.min_w(px(0)).shrink(1).mr(8).child(draw::paragraph(
        label, draw::ParaStyle{std::nullopt, theme::kText.hsla(), 14, 500, 18, label_width},
        window));

    draw::Element row = draw::div();
    row.id(row_id)
        .relative()
        .flex()
        .justify(draw::Justify::SpaceBetween)
        .items_center()
        .padding({16, 20, 16, 20})
        .border(1, Rgb::lerp(theme::kBorder, theme::kBorderHover, h).hsla())
        .rounded(12)
        .shadows(draw::outer_box_shadows(kRowShadows))
        .child(fill_of(kRowFill, {kRowShadows.begin(), kRowShadows.end()}, 12))
        .child(std::move(text))
        .child(std::move(toggle));
    // Must get the same handle that `h` was read from, so that hovering moves the value the next
    // render reads.
    draw::on_hover_anim(row, hover);
    return row;
}

// Works on the Qt widget itself, not on an element, so the settings stay in place across renders.
void prepare_path_input(draw::TextInput& input, const char* placeholder) {
    QLineEdit& edit = input.line_edit();
    edit.setFrame(false);
    // The browse and reset buttons are the ways to change a path: typing and
    // pasting change nothing, selecting and copying still work.
    edit.setReadOnly(true);
    edit.setPlaceholderText(QString::fromUtf8(placeholder));
    edit.setFont(draw::make_font(draw::kInterfaceFamily, 13, 400));
    // Turns off the native focus ring on macOS; path_field shows the focus with its own border and
    // shadow.
    edit.setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = edit.palette();
    // Qt keeps separate colours for each group. Setting all three keeps the field's look the same
    // when the window loses focus or the widget is disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Window, Qt::transparent);
        palette.setColor(group, QPalette::Text, theme::kText.hsla().to_qcolor());
        palette.setColor(group, QPalette::PlaceholderText, theme::kMutedText.hsla().to_qcolor());
    }
    edit.setPalette(palette);
    edit.setAutoFillBackground(false);
}

// `f` is the focus tween: 0 gives the resting border and shadow, 1 the accent ones. The text line
// is 17 px high, and with 12 px of padding and 1 px of border on both sides the field comes to 43.
draw::Element path_field(draw::TextInput& input, float f) {
    const auto shadows = draw::lerp_shadows(kFieldRest, kFieldFocus, f);
    draw::Element box = draw::input_box(input);
    box.w(pct(100)).h(px(17));
    draw::Element holder = draw::div();
    holder.relative().w(pct(100)).h(px(17)).child(std::move(box));
    // The press listener keeps this plain pointer, so the input has to outlive the element.
    draw::TextInput* target = &input;
    draw::Element field = draw::div();
    // The zero minimum width keeps a long path from widening the field and pushing its neighbours
    // aside.
    field.relative()
        .flex_1()
        .min_w(px(0))
        .padding({12, 16, 12, 16})
        .border(1, Rgb::lerp(theme::kBorder, theme::kAccent, f).hsla())
        .rounded(10)
        .shadows(draw::outer_box_shadows(shadows))
        .text_size(13)
        .font_weight(400)
        .line_height(17)
        .text_colour(theme::kText.hsla())
        .cursor(Qt::IBeamCursor)
        .child(over_parent(draw::fill_canvas(
            {{draw::Fill::linear(135.0f, theme::kSunkenFill)}, shadows, 10, 1, 1})))
        .child(std::move(holder))
        .on_mouse_down(Qt::LeftButton, [target](const draw::MouseEvent&, draw::EventCx&) {
            // Presses on the padding land outside the line edit, so the focus is passed to it by
            // hand.
            QLineEdit& edit = target->line_edit();
            edit.setFocus(Qt::MouseFocusReason);
            edit.setCursorPosition(edit.cursorPosition());  // the caret shows at once
        });
    return field;
}

// `on` and `h` should be read from the `hover` handle passed along, as the fill follows the one
// and the border, shadow and rise the other. The rise is a relative offset of at most 1 px, so
// neighbours do not move.
draw::Element browse_button(const std::string& id, const draw::AnimHandle& hover, bool on,
                            float h) {
    draw::Element label = draw::text("Обзор");
    draw::Element button = draw::div();
    button.id(id)
        .relative()
        .top(px(-h))
        .flex_none()
        .flex()
        .items_center()
        .justify_center()
        .padding({12, 18, 12, 18})
        .border(1, Rgb::lerp(theme::kBorder, theme::kAccent.with_alpha(0.4f), h).hsla())
        .rounded(10)
        .shadows(draw::outer_box_shadows(draw::lerp_shadows(kBrowseRest, kBrowseHover, h)))
        .text_size(13)
        .font_weight(400)
        .line_height(17)
        .text_colour(theme::kText.hsla())
        .cursor_pointer()
        .child(fill_of(on ? kBrowseHoverFill : kBrowseFill, {}, 10))
        .child(std::move(label));
    draw::on_hover_anim(button, hover);
    return button;
}

// The id is fixed, so a window should hold one such button at a time. As with browse_button, the
// click is left to the caller.
draw::Element reset_button(const draw::AnimHandle& hover, bool on, float h) {
    draw::Element button = draw::div();
    button.id("reset-dir-btn")
        .relative()
        .top(px(-h))
        .flex_none()
        .flex()
        .items_center()
        .justify_center()
        .pad(12)
        .border(
            1,
            Rgb::lerp(theme::kDanger.with_alpha(0.3f), theme::kDanger.with_alpha(0.5f), h).hsla())
        .rounded(10)
        .cursor_pointer()
        .child(fill_of(on ? kResetHoverFill : kResetFill, {}, 10))
        .child(draw::svg_icon("icons/rotate-ccw.svg", 16, theme::kDanger));
    draw::on_hover_anim(button, hover);
    draw::with_title_tooltip(button, "Сбросить");
    return button;
}

}  // namespace zm_ui::modals::settings::parts
