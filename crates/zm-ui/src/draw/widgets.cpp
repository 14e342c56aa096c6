#include "zm_ui/draw/widgets.h"

#include <cmath>

#include "zm_ui/draw/paragraph.h"

namespace zm_ui::draw {

namespace {

constexpr Rgb kBlack = Rgb::hex(0x000000);
constexpr Rgb kWhite = Rgb::hex(0xffffff);
constexpr Rgb kBorder = Rgb::hex(0x262626);
constexpr Rgb kDialogTitle = Rgb::hex(0xfafafa);
constexpr Rgb kDialogSubtitle = Rgb::hex(0x52525b);

constexpr GradientStop kCardFill[] = {{Rgb::hex(0x151515, 0.98f), 0.0f},
                                      {Rgb::hex(0x0f0f0f, 0.99f), 1.0f}};

constexpr GradientStop kNeutralHover[] = {{kWhite.with_alpha(0.08f), 0.0f},
                                          {kWhite.with_alpha(0.04f), 1.0f}};
constexpr GradientStop kNeutralRest[] = {{kWhite.with_alpha(0.03f), 0.0f},
                                         {kWhite.with_alpha(0.01f), 1.0f}};
constexpr GradientStop kAccentHover[] = {{Rgb::hex(0xfb923c), 0.0f}, {Rgb::hex(0xf97316), 1.0f}};
constexpr GradientStop kAccentRest[] = {{Rgb::hex(0xf97316), 0.0f}, {Rgb::hex(0xea580c), 1.0f}};
constexpr GradientStop kDangerHover[] = {{Rgb::hex(0xf87171), 0.0f}, {Rgb::hex(0xef4444), 1.0f}};
constexpr GradientStop kDangerRest[] = {{Rgb::hex(0xef4444), 0.0f}, {Rgb::hex(0xdc2626), 1.0f}};

constexpr GradientStop kIconRest[] = {{kWhite.with_alpha(0.05f), 0.0f},
                                      {kWhite.with_alpha(0.02f), 1.0f}};
constexpr GradientStop kIconHover[] = {{kWhite.with_alpha(0.1f), 0.0f},
                                       {kWhite.with_alpha(0.05f), 1.0f}};
constexpr GradientStop kIconRedHover[] = {{Rgb::hex(0xef4444, 0.14f), 0.0f},
                                          {Rgb::hex(0xdc2626, 0.07f), 1.0f}};

Element stop_clicks(Element e) {
    const auto stop = [](const MouseEvent&, EventCx& cx) { cx.stop_propagation(); };
    e.on_mouse_down(Qt::LeftButton, stop).on_click(stop);
    return e;
}

}  // namespace

Element svg_icon(std::string_view asset_path, float size, Rgb colour) {
    Element icon = svg(std::string(asset_path), colour.hsla());
    icon.w(px(size)).h(px(size)).flex_none();
    return icon;
}

Element fill_background(const Fill& fill, float radius) {
    Element canvas = fill_canvas({{fill}, {}, radius, 0.0f, 1.0f});
    canvas.inset_0();
    return canvas;
}

Element modal_card(std::string id, float width) {
    static constexpr Shadow kShadows[] = {{0, 24, 64, 0, kBlack.with_alpha(0.5f), false},
                                          {0, 0, 0, 1, kWhite.with_alpha(0.03f), false}};
    Element fill = fill_canvas({{Fill::linear(145.0f, kCardFill)}, {}, 24.0f, 1.0f, 1.0f});
    fill.inset_0();
    Element card;
    card.id(std::move(id))
        .relative()
        .w(px(width))
        .pad(32)
        .border(1, kBorder.hsla())
        .rounded(24)
        .cursor(Qt::ArrowCursor)
        .shadows(outer_box_shadows(kShadows))
        .child(fill);
    return stop_clicks(card);
}

Element modal_frame(Element first, Element second) {
    Element frame;
    frame.inset_0().flex().items_center().justify_center().child(first).child(second);
    return frame;
}

Element gradient_button(std::string id, ButtonVariant variant, std::string label, bool hovered,
                        float t, float opacity) {
    static constexpr Shadow kNeutralShadow[] = {{0, 2, 6, 0, kBlack.with_alpha(0.15f), false}};
    static constexpr Shadow kAccentFrom[] = {{0, 4, 12, 0, Rgb::hex(0xf97316, 0.3f), false}};
    static constexpr Shadow kAccentTo[] = {{0, 6, 20, 0, Rgb::hex(0xf97316, 0.4f), false}};
    static constexpr Shadow kDangerFrom[] = {{0, 4, 12, 0, Rgb::hex(0xef4444, 0.3f), false}};
    static constexpr Shadow kDangerTo[] = {{0, 6, 20, 0, Rgb::hex(0xef4444, 0.4f), false}};

    std::span<const GradientStop> stops;
    std::vector<Shadow> shadows;
    std::optional<Rgb> border;
    Rgb label_colour = kWhite;
    float weight = 600.0f;
    float lift = 2.0f * t;
    float outset = 0.0f;
    switch (variant) {
        case ButtonVariant::Neutral:
            stops = hovered ? std::span<const GradientStop>(kNeutralHover) : kNeutralRest;
            shadows.assign(std::begin(kNeutralShadow), std::end(kNeutralShadow));
            border = Rgb::lerp(kBorder, Rgb::hex(0x404040), t);
            label_colour = Rgb::hex(0xfafafa);
            weight = 500.0f;
            lift = 1.0f * t;
            outset = 1.0f;
            break;
        case ButtonVariant::Accent:
            stops = hovered ? std::span<const GradientStop>(kAccentHover) : kAccentRest;
            shadows = lerp_shadows(kAccentFrom, kAccentTo, t);
            break;
        case ButtonVariant::Danger:
            stops = hovered ? std::span<const GradientStop>(kDangerHover) : kDangerRest;
            shadows = lerp_shadows(kDangerFrom, kDangerTo, t);
            break;
    }
    for (auto& s : shadows) s.colour.a *= opacity;
    if (border) border->a *= opacity;
    if (opacity < 1.0f) label_colour = Rgb::over(label_colour, Rgb::hex(0x141414), opacity);

    Element fill = fill_canvas({{Fill::linear(135.0f, stops)}, {}, 12.0f, outset, opacity});
    fill.inset_0();
    Element label_block = div();
    label_block.child(text(std::move(label)));

    Element button;
    button.id(std::move(id))
        .relative()
        .top(px(-lift))
        .flex()
        .items_center()
        .justify_center()
        .pad(14)
        .rounded(12)
        .text_size(15)
        .line_height(20)
        .font_weight(weight)
        .text_colour(label_colour.hsla())
        .shadows(outer_box_shadows(shadows));
    if (border) button.border(1, border->hsla());
    button.child(fill).child(label_block);
    return button;
}

Element icon_button(std::string id, IconButtonShape shape, IconButtonTone tone, std::string label,
                    float t, bool hovered, std::string icon, AnimHandle anim) {
    static constexpr Shadow kRest[] = {{0, 2, 8, 0, kBlack.with_alpha(0.2f), false},
                                       {0, 1, 0, 0, kWhite.with_alpha(0.05f), true}};
    Rgb label_colour = Rgb::hex(0xfafafa);
    Rgb border_to = Rgb::hex(0xf97316, 0.4f);
    Shadow second{0, 0, 0, 1, Rgb::hex(0xf97316, 0.1f), false};
    switch (tone) {
        case IconButtonTone::Orange:
            break;
        case IconButtonTone::Violet:
            border_to = Rgb::hex(0x8b5cf6, 0.4f);
            second.colour = Rgb::hex(0x8b5cf6, 0.1f);
            break;
        case IconButtonTone::Red:
            label_colour = Rgb::hex(0xf87171);
            border_to = Rgb::hex(0xef4444, 0.5f);
            second.colour = Rgb::hex(0xef4444, 0.12f);
            break;
    }
    const Shadow hover[] = {{0, 4, 16, 0, kBlack.with_alpha(0.3f), false}, second};
    const std::span<const Shadow> rest =
        shape == IconButtonShape::Flat ? std::span<const Shadow>() : std::span<const Shadow>(kRest);
    std::vector<Shadow> shadows = lerp_shadows(rest, hover, t);

    std::span<const GradientStop> stops = kIconRest;
    if (hovered) {
        stops =
            tone == IconButtonTone::Red ? std::span<const GradientStop>(kIconRedHover) : kIconHover;
    }
    const bool compact = shape == IconButtonShape::Compact;

    Element fill = fill_canvas({{Fill::linear(135.0f, stops)}, shadows, 12.0f, 1.0f, 1.0f});
    fill.inset_0();
    Element label_block = div();
    label_block.shrink(1).min_w(px(0)).text_align(TextAlign::Center).child(text(std::move(label)));

    Element button;
    button.id(std::move(id))
        .relative()
        .top(px(-2.0f * t))
        .flex()
        .items_center()
        .justify_center()
        .gap(8)
        .pad_x(18)
        .pad_y(compact ? 14 : 10)
        .rounded(12)
        .border(1, Rgb::lerp(kBorder, border_to, t).hsla())
        .text_size(13)
        .font_weight(500)
        .text_colour(label_colour.hsla())
        .cursor_pointer()
        .shadows(outer_box_shadows(shadows));
    if (!compact) button.min_h(px(56));
    button.child(fill).child(svg_icon(icon, 18, label_colour)).child(label_block);
    on_hover_anim(button, std::move(anim));
    return button;
}

float title_line_height(float size) {
    // Scaled integers keep exact halves exact (100 px gives 30.5, not 30.49…);
    // std::round rounds them away from zero.
    const double s = size;
    return static_cast<float>(std::round(s * 97.0 / 100.0) + std::round(s * 305.0 / 1000.0));
}

Element modal_header(const std::string& title, const std::optional<Subtitle>& subtitle,
                     float title_size, float subtitle_width, float bottom_margin, Canvas& window) {
    Element heading = div();
    heading.flex_col().mb(bottom_margin);
    Element title_text = text(title);
    title_text.text_size(title_size)
        .font_weight(700)
        .line_height(title_line_height(title_size))
        .text_colour(kDialogTitle.hsla());
    if (subtitle) title_text.mb(6);
    heading.child(title_text);
    if (subtitle) {
        const ParaStyle style{std::nullopt, kDialogSubtitle.hsla(), 13.0f,
                              500.0f,       subtitle->second,       subtitle_width};
        heading.child(paragraph(subtitle->first, style, window));
    }
    return heading;
}

Element action_button(std::string id, ButtonVariant variant, std::string label, float t,
                      AnimHandle anim, bool hovered) {
    Element button = gradient_button(std::move(id), variant, std::move(label), hovered, t, 1.0f);
    button.cursor_pointer();
    on_hover_anim(button, std::move(anim));
    return button;
}

Element TitleTooltip::render(Canvas&) {
    static constexpr Shadow kShadow[] = {{0, 2, 6, 0, kBlack.with_alpha(0.18f), false}};
    Element tip;
    tip.mt(18)
        .ml(10)
        .font_family(kSystemUiFamily)
        .text_size(12)
        .font_weight(400)
        .line_height(16)
        .text_colour(Rgb::hex(0x1a1a1a).hsla())
        .bg(Rgb::hex(0xf9f9f9).hsla())
        .border(1, Rgb::hex(0xd5d5d5).hsla())
        .rounded(4)
        .pad_y(4)
        .pad_x(8)
        .shadows(outer_box_shadows(kShadow))
        .child(text(text_));
    return tip;
}

Element& with_title_tooltip(Element& element, std::string text) {
    return element.tooltip(
        [text = std::move(text)]() -> std::unique_ptr<View> {
            return std::make_unique<TitleTooltip>(text);
        },
        std::chrono::milliseconds(500));
}

}  // namespace zm_ui::draw
