/*
 * Builds one element from three layers: a frame that takes the click, a gradient fill stretched
 * inside it and a painted cross. A single keyed tween drives them: its value blends the border and
 * icon colours and turns the cross, while its on/off state picks the fill. The same tween is
 * attached to the frame at the end, so hovering the frame moves it.
 */
#include "modals/close_button.h"

#include <span>
#include <utility>

#include "draw/fill.h"
#include "draw/widgets.h"
#include "theme.h"

namespace zm_ui::modals {

namespace {

using draw::px;
using draw::Rgb;

constexpr draw::GradientStop kCloseButtonHover[] = {{theme::kWhite.with_alpha(0.15f), 0.0f},
                                                    {theme::kWhite.with_alpha(0.08f), 1.0f}};
constexpr draw::GradientStop kCloseButtonRest[] = {{theme::kWhite.with_alpha(0.08f), 0.0f},
                                                   {theme::kWhite.with_alpha(0.04f), 1.0f}};

}  // namespace

draw::Element dialog_close_button(const std::string& id, const std::string& anim_key, float outset,
                                  draw::Canvas& window, draw::MouseFn on_click) {
    auto hover = draw::keyed_anim(window, anim_key, theme::kHoverMs, theme::kHoverEase);
    const float t = draw::anim_value(hover, window);
    const bool hovered = draw::anim_is_on(hover);
    draw::FillCanvas fc;
    // The gradient is chosen by the on/off state, so it switches at once while the colours follow
    // t. The spans point at constants with static storage and stay valid however long the fill is
    // kept.
    fc.fills.push_back(draw::Fill::linear(
        135.0f, hovered ? std::span<const draw::GradientStop>(kCloseButtonHover)
                        : std::span<const draw::GradientStop>(kCloseButtonRest)));
    fc.radius = 10.0f;
    fc.outset = outset;
    draw::Element fill = draw::fill_canvas(std::move(fc));
    fill.inset_0();
    const Rgb icon_colour = Rgb::lerp(theme::kSecondaryText, theme::kAccent, t);
    draw::Element icon = draw::paint_box([t, icon_colour](draw::PaintCx& cx, const QRectF& b) {
        auto& p = cx.painter();
        p.save();
        // The painter rotates about its origin, so the origin is moved to the icon's centre and
        // back again. At t = 0.5 the cross stands at 45 degrees.
        p.translate(b.center());
        p.rotate(static_cast<qreal>(t) * 90.0);
        p.translate(-b.center());
        cx.paint_svg("icons/x.svg", b, icon_colour.hsla());
        p.restore();
    });
    icon.w(px(20)).h(px(20)).flex_none();
    draw::Element close = draw::div();
    close.id(id)
        .absolute()
        .top(px(20))
        .right(px(20))
        .w(px(32))
        .h(px(32))
        .flex()
        .items_center()
        .justify_center()
        .border(1, Rgb::lerp(theme::kWhite.with_alpha(0.1f), theme::kAccent, t).hsla())
        .rounded(10)
        .cursor_pointer()
        .child(std::move(fill))
        .child(std::move(icon))
        .on_click([on_click = std::move(on_click)](const draw::MouseEvent& e, draw::EventCx& cx) {
            // Stopped before the handler is checked, so the click goes no further even when no
            // handler was given.
            cx.stop_propagation();
            if (on_click) on_click(e, cx);
        });
    draw::on_hover_anim(close, std::move(hover));
    return close;
}

}  // namespace zm_ui::modals
