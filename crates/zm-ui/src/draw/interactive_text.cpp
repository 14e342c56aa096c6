/*
 * Makes a text element report clicks and hovering by byte offset. The handlers share one
 * TextLayout, which the layout pass fills through the node's wrapped pointer and which turns mouse
 * positions into bytes. A press inside a click range is remembered in element state until the
 * release completes or drops it.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/rich_text.h"

namespace zm_ui::draw {

namespace {

// The byte a press landed on, kept under the text's id until the release.
struct TextPress {
    std::optional<std::size_t> byte;
};

bool in_ranges(const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::size_t byte) {
    // Ranges are half-open: (3, 7) holds bytes 3 to 6.
    return std::any_of(ranges.begin(), ranges.end(),
                       [byte](const auto& r) { return r.first <= byte && byte < r.second; });
}

}  // namespace

Element interactive_text(Canvas& window, std::string id, Element text,
                         TextInteraction interaction) {
    auto layout = text.node()->wrapped;
    if (!layout) {
        layout = std::make_shared<TextLayout>();
        text.node()->wrapped = layout;
    }
    // This must read id before it is moved into the text below.
    auto press = window.element_state<TextPress>(id, [] { return new TextPress; });
    auto shared = std::make_shared<const TextInteraction>(std::move(interaction));
    text.id(std::move(id));
    text.on_mouse_down(Qt::LeftButton, [layout, press, shared](const MouseEvent& e, EventCx&) {
        const auto byte = layout->byte_at(e.position);
        press->byte = byte && in_ranges(shared->click_ranges, *byte) ? byte : std::nullopt;
    });
    text.on_mouse_up(Qt::LeftButton, [layout, press, shared](const MouseEvent& e, EventCx& cx) {
        // Taking the byte out makes one press count for one release at most.
        const auto down = std::exchange(press->byte, std::nullopt);
        const auto up = layout->byte_at(e.position);
        // The release may be on another byte.
        if (down && up && shared->on_click) shared->on_click(*down, *up, cx);
    });
    if (shared->on_hover) {
        text.on_mouse_move([layout, shared](const MouseEvent& e, EventCx& cx) {
            shared->on_hover(layout->byte_at(e.position), cx);
        });
        text.on_hover([shared](bool hovered, EventCx& cx) {
            if (!hovered) shared->on_hover(std::nullopt, cx);
        });
    }
    return text;
}

}  // namespace zm_ui::draw
