/*
 * Draws one centred line of muted text, put together once at construction and repeated unchanged
 * by each render.
 */
#include "views/footer.h"

#include <utility>

#include "draw/widgets.h"
#include "theme.h"
#include "zm_ui/texts.h"

namespace zm_ui::views::footer {

using draw::pct;
using draw::px;

// An empty notice leaves the slogan alone; otherwise "A" becomes "A. " followed by the slogan.
// Emptiness is tested before the move.
FooterView::FooterView(std::string copyright_notice, QObject* parent)
    : draw::View(parent),
      line_(copyright_notice.empty() ? std::string(texts::kSlogan)
                                     : std::move(copyright_notice) + ". " + texts::kSlogan) {}

draw::Element FooterView::render(draw::Canvas&) {
    draw::Element root = draw::div();
    root.id("footer-view")
        .w(pct(100))
        .h(pct(100))
        .padding({16, 0, 0, 0})
        .text_align(draw::TextAlign::Center)
        .text_size(12)
        .font_weight(500)
        .line_height(16)
        .text_colour(theme::kMutedText.hsla())
        .child(draw::text(line_));
    return root;
}

}  // namespace zm_ui::views::footer
