#include "views/placeholder.h"

#include <array>

#include "views/observe.h"
#include "zm_ui/app_context.h"

namespace zm_ui::views::placeholder {

namespace {

using main_root::Child;

constexpr std::array<const char*, main_root::kChildren> kIds = {
    "background-view",     "titlebar-view", "header-view",         "news-panel",
    "play-panel",          "footer-view",   "version-corner-view", "halo-view",
    "offline-banner-view", "toast-view",    "crash-notice-view",
};

}  // namespace

PlaceholderView::PlaceholderView(std::string id, QObject* parent)
    : draw::View(parent), id_(std::move(id)) {}

draw::Element PlaceholderView::render(draw::Canvas&) {
    draw::Element box = draw::div();
    box.id(id_).size_full();
    return box;
}

ViewStandIn::ViewStandIn(AppContext& app, Child which, QObject* parent)
    : PlaceholderView(kIds.at(static_cast<std::size_t>(which)), parent) {
    const auto& s = app.stores();
    switch (which) {
        case Child::Background:
            repaint_on(s.background.data(), *this);
            repaint_on(s.clock.data(), *this);
            break;
        case Child::News:
            repaint_on(s.news.data(), *this);
            repaint_on(s.images.data(), *this);
            break;
        case Child::Play:
            repaint_on(s.auth.data(), *this);
            repaint_on(s.skin.data(), *this);
            repaint_on(s.launch.data(), *this);
            repaint_on(s.status.data(), *this);
            repaint_on(s.addons.data(), *this);
            repaint_on(s.clock.data(), *this);
            break;
        case Child::VersionCorner:
            repaint_on(s.app_info.data(), *this);
            break;
        case Child::Halo:
            repaint_on(s.clock.data(), *this);
            repaint_on(s.status.data(), *this);
            break;
        case Child::OfflineBanner:
            repaint_on(s.offline.data(), *this);
            break;
        case Child::Toasts:
        case Child::CrashNotice:
            repaint_on(s.overlay.data(), *this);
            break;
        case Child::Titlebar:
        case Child::Header:
        case Child::Footer:
            break;
    }
}

}  // namespace zm_ui::views::placeholder
