/*
 * Renders a single childless box under the id given at construction; it observes no store and asks
 * for no redraw itself.
 */
#include "views/placeholder.h"

#include <utility>

namespace zm_ui::views::placeholder {

PlaceholderView::PlaceholderView(std::string id, QObject* parent)
    : draw::View(parent), id_(std::move(id)) {}

draw::Element PlaceholderView::render(draw::Canvas&) {
    draw::Element box = draw::div();
    box.id(id_).size_full();
    return box;
}

}  // namespace zm_ui::views::placeholder
