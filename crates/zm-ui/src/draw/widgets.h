#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "draw/element_anim.h"
#include "draw/fill.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/view.h"

namespace zm_ui::draw {

enum class ButtonVariant : std::uint8_t { Neutral = 0, Accent = 1, Danger = 2 };
enum class IconButtonShape : std::uint8_t { Raised = 0, Flat = 1, Compact = 2 };
enum class IconButtonTone : std::uint8_t { Orange = 0, Violet = 1, Red = 2 };

// An embedded SVG icon, `size` square, in one colour; it neither grows nor
// shrinks.
Element svg_icon(std::string_view asset_path, float size, Rgb colour);

// A fill canvas with one fill over the whole parent; add it as the parent's
// first child.
Element fill_background(const Fill& fill, float radius);

// The card of every dialog; clicks on it stop there.
Element modal_card(std::string id, float width);

// A full-window frame centring the dialog's backdrop and card.
Element modal_frame(Element first, Element second);

// An action button. The hover value and flag come from the caller's hover
// anim; the caller installs `on_hover_anim` and the pointing-hand cursor.
Element gradient_button(std::string id, ButtonVariant variant, std::string label, bool hovered,
                        float t, float opacity);

// A button with an icon and a label that drives its own hover anim.
Element icon_button(std::string id, IconButtonShape shape, IconButtonTone tone, std::string label,
                    float t, bool hovered, std::string icon, AnimHandle anim);

// Dialog parts shared by the dialogs.

// A dialog's subtitle: its text and line height.
using Subtitle = std::pair<std::string, float>;

// The line height of a dialog title of `size` px: round(0.97 × size) +
// round(0.305 × size), each rounded half away from zero.
float title_line_height(float size);

// A dialog heading: the title and, when given, a wrapped subtitle below it.
Element modal_header(const std::string& title, const std::optional<Subtitle>& subtitle,
                     float title_size, float subtitle_width, float bottom_margin, Canvas& window);

// A footer button with the pointing-hand cursor whose hover drives `anim`; the
// caller takes `anim` from keyed_anim under the same id and attaches the click.
Element action_button(std::string id, ButtonVariant variant, std::string label, float t,
                      AnimHandle anim, bool hovered);

// A native-looking tooltip with one text.
class TitleTooltip : public View {
    Q_OBJECT

  public:
    explicit TitleTooltip(std::string text) : text_(std::move(text)) {}
    Element render(Canvas& window) override;

  private:
    std::string text_;
};

// The element with a title tooltip shown after half a second of hovering.
Element& with_title_tooltip(Element& element, std::string text);

}  // namespace zm_ui::draw
