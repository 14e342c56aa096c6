#include "views/placeholder.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "views/observe.h"

namespace zm_ui::views::placeholder {

namespace {

using main_root::Child;

// In the order of the enum; the assertion keeps the two together.
constexpr const char* kIds[] = {
    "background-view",     "titlebar-view", "header-view",         "news-panel",
    "play-panel",          "footer-view",   "version-corner-view", "halo-view",
    "offline-banner-view", "toast-view",    "crash-notice-view",
};
static_assert(std::size(kIds) == main_root::kChildren, "one element id per child of the root");

}  // namespace

const char* stand_in_id(Child which) {
    const auto i = static_cast<std::size_t>(which);
    return i < std::size(kIds) ? kIds[i] : "";
}

PlaceholderView::PlaceholderView(std::string id, QObject* parent)
    : draw::View(parent), id_(std::move(id)) {}

draw::Element PlaceholderView::render(draw::Canvas&) {
    draw::Element box = draw::div();
    box.id(id_).size_full();
    return box;
}

ViewStandIn::ViewStandIn(Child which, std::initializer_list<Store*> shows, draw::AnimClock* clock,
                         QObject* parent)
    : PlaceholderView(stand_in_id(which), parent) {
    for (Store* store : shows) repaint_on(store, *this);
    repaint_on(clock, *this);
}

}  // namespace zm_ui::views::placeholder
