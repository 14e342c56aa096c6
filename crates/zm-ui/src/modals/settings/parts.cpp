#include "zm_ui/modals/settings/parts.h"

#include <cmath>

#include "zm_ui/draw/colour.h"
#include "zm_ui/draw/paragraph.h"

namespace zm_ui::modals::settings::parts {

namespace {

constexpr draw::Rgb kTitle = draw::Rgb::hex(0xfafafa);
constexpr draw::Rgb kSubtitle = draw::Rgb::hex(0x52525b);

}  // namespace

float title_line_height(float size) {
    // Scaled integers keep exact halves exact (100 px gives 30.5, not 30.49…);
    // std::round rounds them away from zero.
    const double s = size;
    return static_cast<float>(std::round(s * 97.0 / 100.0) + std::round(s * 305.0 / 1000.0));
}

draw::Element modal_header(const std::string& title, const std::optional<Subtitle>& subtitle,
                           float title_size, float subtitle_width, float bottom_margin,
                           draw::Canvas& window) {
    draw::Element heading = draw::div();
    heading.flex_col().mb(bottom_margin);
    draw::Element title_text = draw::text(title);
    title_text.text_size(title_size)
        .font_weight(700)
        .line_height(title_line_height(title_size))
        .text_colour(kTitle.hsla());
    if (subtitle) title_text.mb(6);
    heading.child(title_text);
    if (subtitle) {
        const draw::ParaStyle style{std::nullopt, kSubtitle.hsla(), 13.0f,
                                    500.0f,       subtitle->second, subtitle_width};
        heading.child(draw::paragraph(subtitle->first, style, window));
    }
    return heading;
}

draw::Element action_button(std::string id, draw::ButtonVariant variant, std::string label, float t,
                            draw::AnimHandle anim, bool hovered) {
    draw::Element button =
        draw::gradient_button(std::move(id), variant, std::move(label), hovered, t, 1.0f);
    button.cursor_pointer();
    draw::on_hover_anim(button, std::move(anim));
    return button;
}

}  // namespace zm_ui::modals::settings::parts
