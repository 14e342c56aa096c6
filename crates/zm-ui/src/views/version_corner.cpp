/*
 * Draws a right-aligned column of version lines in the bottom-right corner, repainted through
 * repaint_on when the info store changes. Each render reads the store anew and keeps no copy of
 * the texts.
 */
#include "views/version_corner.h"

#include <utility>

#include "draw/widgets.h"
#include "theme.h"
#include "views/observe.h"

namespace zm_ui::views::footer {

using draw::pct;
using draw::px;

VersionCornerView::VersionCornerView(QPointer<state::info::AppInfo> info, QObject* parent)
    : draw::View(parent), info_(std::move(info)) {
    repaint_on(info_.data(), *this);
}

draw::Element VersionCornerView::render(draw::Canvas&) {
    draw::Element column = draw::div();
    column.id("version-corner")
        .absolute()
        .right(px(16))
        .bottom(px(16))
        .flex_col()
        .items(draw::Align::End)
        .text_align(draw::TextAlign::Right)
        .gap(4)
        .text_size(10)
        .font_weight(400)
        .line_height(13)
        .text_colour(theme::kMutedText.hsla());
    // A destroyed store leaves the column empty. The game version is optional; without it the
    // launcher line stands alone.
    if (const auto* info = info_.data()) {
        column.child(draw::text(info->version_text()));
        if (info->game_version()) column.child(draw::text(*info->game_version()));
    }
    draw::Element root = draw::div();
    root.id("version-corner-view").relative().w(pct(100)).h(pct(100)).child(std::move(column));
    return root;
}

}  // namespace zm_ui::views::footer
