/*
 * Builds buttons, dialog parts and tooltips as Element trees. The builders keep no hover state:
 * the progress `t` and the `hovered` flag come in as arguments, `t` blending lift, border and
 * shadows while `hovered` swaps the gradient at once. Gradients are drawn by a fill canvas pinned
 * to the parent's edges and added before the other content. The dialog and button builders share
 * these conventions, and the animated ones attach the hover hook last.
 */
#include "draw/widgets.h"

#include <cmath>

#include "draw/paragraph.h"
#include "theme.h"

namespace zm_ui::draw {

namespace {

using theme::kBlack;
using theme::kBorder;
using theme::kWhite;

constexpr GradientStop kCardFill[] = {{theme::kCard.with_alpha(0.98f), 0.0f},
                                      {theme::kCardDeep.with_alpha(0.99f), 1.0f}};

// Neutral fills are nearly transparent white, so what lies behind shows through; hovering only
// raises the alpha, from 0.03 and 0.01 to 0.08 and 0.04.
constexpr GradientStop kNeutralHover[] = {{kWhite.with_alpha(0.08f), 0.0f},
                                          {kWhite.with_alpha(0.04f), 1.0f}};
constexpr GradientStop kNeutralRest[] = {{kWhite.with_alpha(0.03f), 0.0f},
                                         {kWhite.with_alpha(0.01f), 1.0f}};
// Hovering moves the ramp one shade up: the colour that starts the resting gradient ends the
// hovered one. The danger pair follows the same pattern.
constexpr GradientStop kAccentHover[] = {{theme::kAccentLight, 0.0f}, {theme::kAccent, 1.0f}};
constexpr GradientStop kAccentRest[] = {{theme::kAccent, 0.0f}, {theme::kAccentDeep, 1.0f}};
constexpr GradientStop kDangerHover[] = {{theme::kDangerLight, 0.0f}, {theme::kDanger, 1.0f}};
constexpr GradientStop kDangerRest[] = {{theme::kDanger, 0.0f}, {theme::kDangerDeep, 1.0f}};

constexpr GradientStop kIconRest[] = {{kWhite.with_alpha(0.05f), 0.0f},
                                      {kWhite.with_alpha(0.02f), 1.0f}};
constexpr GradientStop kIconHover[] = {{kWhite.with_alpha(0.1f), 0.0f},
                                       {kWhite.with_alpha(0.05f), 1.0f}};
// Used for the Red tone alone; the other tones share kIconHover.
constexpr GradientStop kIconRedHover[] = {{theme::kDanger.with_alpha(0.14f), 0.0f},
                                          {theme::kDangerDeep.with_alpha(0.07f), 1.0f}};

// Stops both the left press and the click, so neither travels on to handlers outside the element.
// The element is taken by value, so callers must use the returned one.
Element stop_clicks(Element e) {
    const auto stop = [](const MouseEvent&, EventCx& cx) { cx.stop_propagation(); };
    e.on_mouse_down(Qt::LeftButton, stop).on_click(stop);
    return e;
}

}  // namespace

Element svg_icon(std::string_view asset_path, float size, Rgb colour) {
    // The path is copied into its own string, so the view need only last for this call.
    Element icon = svg(std::string(asset_path), colour.hsla());
    icon.w(px(size)).h(px(size)).flex_none();
    return icon;
}

Element fill_background(const Fill& fill, float radius) {
    // No shadows, no outset and full opacity: a plain fill that ends at the parent's edges.
    Element canvas = fill_canvas({{fill}, {}, radius, 0.0f, 1.0f});
    canvas.inset_0();
    return canvas;
}

Element modal_card(std::string id, float width) {
    static constexpr Shadow kShadows[] = {{0, 24, 64, 0, kBlack.with_alpha(0.5f), false},
                                          {0, 0, 0, 1, kWhite.with_alpha(0.03f), false}};
    // The outset of 1 matches the card's one-pixel border; the borderless button variants below
    // use 0.
    Element fill =
        fill_canvas({{Fill::linear(145.0f, kCardFill)}, {}, theme::kCardRadius, 1.0f, 1.0f});
    fill.inset_0();
    Element card;
    card.id(std::move(id))
        .relative()
        .w(px(width))
        .pad(theme::kCardPadding)
        .border(1, kBorder.hsla())
        .rounded(theme::kCardRadius)
        .cursor(Qt::ArrowCursor)
        .shadows(outer_box_shadows(kShadows))
        .child(fill);
    // The fill is already the first child at this point, so content the caller adds comes after
    // it.
    return stop_clicks(card);
}

Element modal_frame(Element first, Element second) {
    Element frame;
    // Children keep the order of the arguments, so the backdrop has to be passed first and the
    // card second.
    frame.inset_0().flex().items_center().justify_center().child(first).child(second);
    return frame;
}

Element gradient_button(std::string id, ButtonVariant variant, std::string label, bool hovered,
                        float t, float opacity) {
    static constexpr Shadow kNeutralShadow[] = {{0, 2, 6, 0, kBlack.with_alpha(0.15f), false}};
    static constexpr Shadow kAccentFrom[] = {{0, 4, 12, 0, theme::kAccent.with_alpha(0.3f), false}};
    static constexpr Shadow kAccentTo[] = {{0, 6, 20, 0, theme::kAccent.with_alpha(0.4f), false}};
    static constexpr Shadow kDangerFrom[] = {{0, 4, 12, 0, theme::kDanger.with_alpha(0.3f), false}};
    static constexpr Shadow kDangerTo[] = {{0, 6, 20, 0, theme::kDanger.with_alpha(0.4f), false}};

    std::span<const GradientStop> stops;
    // A copy that can be changed, since the opacity is multiplied into the shadows below while the
    // static tables stay as they are.
    std::vector<Shadow> shadows;
    std::optional<Rgb> border;
    Rgb label_colour = kWhite;
    float weight = theme::kButtonLabel.weight;
    float lift = 2.0f * t;
    float outset = 0.0f;
    switch (variant) {
        // The quiet variant: its shadow ignores `t`, its lift is half that of the others, and it
        // alone sets a border, which is why it alone needs an outset.
        case ButtonVariant::Neutral:
            stops = hovered ? std::span<const GradientStop>(kNeutralHover) : kNeutralRest;
            shadows.assign(std::begin(kNeutralShadow), std::end(kNeutralShadow));
            border = Rgb::lerp(kBorder, theme::kBorderHover, t);
            label_colour = theme::kText;
            weight = theme::kBody.weight;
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
    // Opacity is applied part by part: shadows and border through their alpha, the fill through
    // its canvas, and the label by mixing. A shadow alpha of 0.4 at opacity 0.5 becomes 0.2.
    for (auto& s : shadows) s.colour.a *= opacity;
    if (border) border->a *= opacity;
    // The label is blended over a fixed base colour instead of getting a lower alpha; at full
    // opacity it is left untouched.
    if (opacity < 1.0f) label_colour = Rgb::over(label_colour, theme::kDimmedBase, opacity);

    Element fill =
        fill_canvas({{Fill::linear(135.0f, stops)}, {}, theme::kButtonRadius, outset, opacity});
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
        .rounded(theme::kButtonRadius)
        .text_size(theme::kButtonLabel.size)
        .line_height(theme::kButtonLabel.line_height)
        .font_weight(weight)
        .text_colour(label_colour.hsla())
        .shadows(outer_box_shadows(shadows));
    if (border) button.border(1, border->hsla());
    // The fill must come before the label, or the gradient would cover the text.
    button.child(fill).child(label_block);
    return button;
}

// The tone selects the hover border and glow, and for Red the label colour and hover gradient as
// well. The shape selects the resting shadows, the vertical padding and the minimum height.
Element icon_button(std::string id, IconButtonShape shape, IconButtonTone tone, std::string label,
                    float t, bool hovered, std::string icon, AnimHandle anim) {
    static constexpr Shadow kRest[] = {{0, 2, 8, 0, kBlack.with_alpha(0.2f), false},
                                       {0, 1, 0, 0, kWhite.with_alpha(0.05f), true}};
    // These defaults are the Orange values, so that case below has nothing to change.
    Rgb label_colour = theme::kText;
    Rgb border_to = theme::kAccent.with_alpha(0.4f);
    Shadow second{0, 0, 0, 1, theme::kAccent.with_alpha(0.1f), false};
    switch (tone) {
        case IconButtonTone::Orange:
            break;
        case IconButtonTone::Violet:
            border_to = theme::kViolet.with_alpha(0.4f);
            second.colour = theme::kViolet.with_alpha(0.1f);
            break;
        case IconButtonTone::Red:
            label_colour = theme::kDangerLight;
            border_to = theme::kDanger.with_alpha(0.5f);
            second.colour = theme::kDanger.with_alpha(0.12f);
            break;
    }
    // Built on each call, unlike the static resting table, because the second shadow depends on
    // the tone.
    const Shadow hover[] = {{0, 4, 16, 0, kBlack.with_alpha(0.3f), false}, second};
    // Flat has no shadows at rest, so lerp_shadows then receives an empty list against two hover
    // shadows and has to cope with different lengths.
    const std::span<const Shadow> rest =
        shape == IconButtonShape::Flat ? std::span<const Shadow>() : std::span<const Shadow>(kRest);
    std::vector<Shadow> shadows = lerp_shadows(rest, hover, t);

    std::span<const GradientStop> stops = kIconRest;
    if (hovered) {
        stops =
            tone == IconButtonTone::Red ? std::span<const GradientStop>(kIconRedHover) : kIconHover;
    }
    const bool compact = shape == IconButtonShape::Compact;

    // The canvas receives the full blended list, including the resting highlight whose last field
    // is true; the button itself takes only what outer_box_shadows returns for the same list.
    Element fill =
        fill_canvas({{Fill::linear(135.0f, stops)}, shadows, theme::kButtonRadius, 1.0f, 1.0f});
    fill.inset_0();
    // A label wider than its place is cut with "…": left to overflow, its
    // centred text would spread over the gap and the icon.
    Element label_text = text(std::move(label));
    label_text.min_w(px(0)).overflow_hidden().text_ellipsis();
    Element label_block = div();
    // The zero minimum width lets the block shrink below the text's natural width, which is what
    // gives the ellipsis a limit to cut at.
    label_block.shrink(1).min_w(px(0)).text_align(TextAlign::Center).child(label_text);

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
        .rounded(theme::kButtonRadius)
        .border(1, Rgb::lerp(kBorder, border_to, t).hsla())
        .text_size(theme::kIconButtonLabel.size)
        .font_weight(theme::kIconButtonLabel.weight)
        .text_colour(label_colour.hsla())
        .cursor_pointer()
        .shadows(outer_box_shadows(shadows));
    // Raised and Flat are held to at least 56 px in height; Compact has no minimum and uses 14 px
    // of vertical padding instead of 10.
    if (!compact) button.min_h(px(56));
    // The icon is drawn in the label's colour, so the Red tone tints both.
    button.child(fill).child(svg_icon(icon, 18, label_colour)).child(label_block);
    // `t` and `hovered` were read before this call, so a hover change shows only when the button
    // is built again.
    on_hover_anim(button, std::move(anim));
    return button;
}

float title_line_height(float size) {
    // Scaled integers keep exact halves exact (100 px gives 30.5, not 30.49…);
    // std::round rounds them away from zero.
    const double s = size;
    // The two parts are rounded separately, which can differ from rounding their sum: 20 px gives
    // 19.4 and 6.1, so 19 + 6 = 25, whereas the sum of 25.5 would round to 26.
    return static_cast<float>(std::round(s * 97.0 / 100.0) + std::round(s * 305.0 / 1000.0));
}

Element modal_header(const std::string& title, const std::optional<Subtitle>& subtitle,
                     float title_size, float subtitle_width, float bottom_margin, Canvas& window) {
    Element heading = div();
    heading.flex_col().mb(bottom_margin);
    Element title_text = text(title);
    title_text.text_size(title_size)
        .font_weight(theme::kDialogTitleWeight)
        .line_height(title_line_height(title_size))
        .text_colour(theme::kText.hsla());
    // The gap belongs to the subtitle: a title on its own is followed by bottom_margin alone.
    if (subtitle) title_text.mb(6);
    heading.child(title_text);
    if (subtitle) {
        // The subtitle brings its own line height as the pair's second value, while size and
        // weight come from the theme.
        const ParaStyle style{std::nullopt,
                              theme::kMutedText.hsla(),
                              theme::kDialogSubtitle.size,
                              theme::kDialogSubtitle.weight,
                              subtitle->second,
                              subtitle_width};
        heading.child(paragraph(subtitle->first, style, window));
    }
    return heading;
}

Element action_button(std::string id, ButtonVariant variant, std::string label, float t,
                      AnimHandle anim, bool hovered) {
    // Adds what gradient_button leaves to its caller. Opacity is fixed at 1 here, so a dimmed
    // button has to be built with gradient_button directly.
    Element button = gradient_button(std::move(id), variant, std::move(label), hovered, t, 1.0f);
    button.cursor_pointer();
    on_hover_anim(button, std::move(anim));
    return button;
}

Element TitleTooltip::render(Canvas&) {
    static constexpr Shadow kShadow[] = {{0, 2, 6, 0, kBlack.with_alpha(0.18f), false}};
    Element tip;
    // The margins keep the visible box 18 px below and 10 px to the right of the view's own
    // corner.
    tip.mt(18)
        .ml(10)
        .font_family(theme::kSystemUiFamily)
        .text_size(theme::kTooltip.size)
        .font_weight(theme::kTooltip.weight)
        .line_height(theme::kTooltip.line_height)
        .text_colour(theme::kTooltipText.hsla())
        .bg(theme::kTooltipBackground.hsla())
        .border(1, theme::kTooltipBorder.hsla())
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
            // The text is copied, not moved, so the factory can be called again for a later hover
            // and still have it.
            return std::make_unique<TitleTooltip>(text);
        },
        theme::kTooltipDelay);
}

}  // namespace zm_ui::draw
