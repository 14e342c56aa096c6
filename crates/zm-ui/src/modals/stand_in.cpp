#include "modals/stand_in.h"

#include <string>

#include "views/observe.h"
#include "zm_ui/app_context.h"
#include "zm_ui/modals/layer.h"

namespace zm_ui::modals::stand_in {

DialogStandIn::DialogStandIn(AppContext& app, ModalKind kind, QObject* parent)
    : PlaceholderView(std::string(kind_name(kind)) + "-modal", parent) {
    using views::repaint_on;
    const auto& s = app.stores();
    switch (kind) {
        case ModalKind::Settings:
            repaint_on(s.settings.data(), *this);
            break;
        case ModalKind::Uninstall:
            repaint_on(s.overlay.data(), *this);
            break;
        case ModalKind::Addons:
            repaint_on(s.overlay.data(), *this);
            repaint_on(s.addons.data(), *this);
            repaint_on(s.images.data(), *this);
            repaint_on(s.clock.data(), *this);
            break;
        case ModalKind::ImageViewer:
            repaint_on(s.images.data(), *this);
            repaint_on(s.overlay.data(), *this);
            break;
        case ModalKind::Progress:
            repaint_on(s.launch.data(), *this);
            repaint_on(s.overlay.data(), *this);
            repaint_on(s.clock.data(), *this);
            break;
        case ModalKind::Changelog:
            repaint_on(s.changelog.data(), *this);
            break;
        case ModalKind::Support:
        case ModalKind::Confirm:
            break;
    }
}

}  // namespace zm_ui::modals::stand_in
