#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "draw/anim.h"
#include "draw/colour.h"
#include "draw/fill.h"
#include "draw/shadow.h"
#include "zm_ui/draw/element.h"

namespace zm_ui::draw {
class Canvas;
class ShapedLine;
}  // namespace zm_ui::draw

// Painting pieces of the play panel that the shared widgets do not offer.
namespace zm_ui::views::play::paint {

// A colour whose target may change at any time: a new colour fades in from
// the one shown; going back to the previous one retraces the covered path.
struct ColorTransition {
    draw::Anim anim;
    draw::Rgb first;
    draw::Rgb second;

    static ColorTransition at(draw::Instant now, draw::Rgb colour, float duration_ms,
                              draw::Ease ease);
    void set(draw::Instant now, draw::Rgb colour, bool immediate);
    draw::Rgb value(draw::Instant now) const;
    bool is_running(draw::Instant now) const { return anim.is_running(now); }
};

// The same for a shadow list.
struct ShadowTransition {
    std::vector<draw::Shadow> first;
    std::vector<draw::Shadow> second;
    draw::Anim anim;

    static ShadowTransition at(draw::Instant now, std::vector<draw::Shadow> list, float duration_ms,
                               draw::Ease ease);
    void set(draw::Instant now, std::vector<draw::Shadow> list, bool immediate);
    std::vector<draw::Shadow> value(draw::Instant now) const;
    bool is_running(draw::Instant now) const { return anim.is_running(now); }
};

// Every colour's alpha times `factor` (not clamped).
std::vector<draw::Shadow> scale_shadow_alpha(std::span<const draw::Shadow> list, float factor);

// An SVG document rendered at w × h logical pixels times `scale`; none (with
// one log line) when it does not parse.
std::optional<QImage> rasterize_svg(const QByteArray& bytes, float width, float height,
                                    float scale);

// Alpha of the pixels in the four corner squares of side `radius` cut to a
// rounded outline with a one-pixel soft edge.
void round_corners(QImage& image, float radius);

// The 8 × 8 RGBA head (256 bytes) as a pixel-art square of 76 × scale pixels
// with corners rounded at 12 × scale.
QImage skin_head_image(std::span<const std::uint8_t> head, float scale);

// A CSS linear gradient over a box, as a heading's letters take it.
struct TextGradient {
    float angle = 180.0f;
    std::span<const draw::GradientStop> stops;
    float width = 0.0f;
    float height = 0.0f;
};

// The colour of the gradient at position t of its line.
draw::Rgb gradient_colour(std::span<const draw::GradientStop> stops, float t);

// One run per character of the shaped line, coloured by where the
// character's centre falls on the gradient.
std::vector<draw::TextRun> gradient_text_runs(const draw::ShapedLine& line,
                                              const TextGradient& gradient,
                                              const std::string& family, float weight);

// Text drawn glyph by glyph with extra space after every character, centred
// in a line box of `box_height`; emoji take their space but are not drawn.
draw::Element letter_spaced_text(draw::Canvas& window, std::string text, float size, float weight,
                                 float spacing, float box_height, draw::Rgb colour);

// The Play button's overlay: the light band (-1 … 1), the progress fill
// (0 … 1) and the fade toward the panel's background.
struct PlayOverlay {
    std::optional<float> sweep;
    std::optional<float> progress;
    float opacity = 1.0f;
};

void paint_play_overlay(draw::PaintCx& cx, const QRectF& bounds, const PlayOverlay& overlay);

}  // namespace zm_ui::views::play::paint
