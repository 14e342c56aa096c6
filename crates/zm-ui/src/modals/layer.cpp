#include "zm_ui/modals/layer.h"

#include <string>

#include "modals/confirm.h"
#include "modals/progress.h"
#include "modals/stand_in.h"
#include "views/observe.h"
#include "zm_ui/app_context.h"

namespace zm_ui::modals {

namespace {

constexpr std::array<std::string_view, kModalKinds> kKindNames = {
    "settings", "uninstall", "addons",    "image-viewer",
    "progress", "support",   "changelog", "confirm",
};

std::size_t index_of(ModalKind kind) {
    return static_cast<std::size_t>(kind);
}

}  // namespace

std::string_view kind_name(ModalKind kind) {
    const std::size_t i = index_of(kind);
    return i < kKindNames.size() ? kKindNames[i] : std::string_view("unknown");
}

void close_modal(AppContext& app, ModalKind kind) {
    auto* overlay = app.stores().overlay.data();
    if (overlay == nullptr) return;
    auto scope = app.update();
    switch (kind) {
        case ModalKind::Uninstall:
            // Closing mid-uninstall would hide the only place that shows its progress.
            if (overlay->uninstall_running()) return;
            break;
        case ModalKind::ImageViewer:
            overlay->set_viewer_url(std::nullopt);
            break;
        default:
            break;
    }
    overlay->close(kind);
}

}  // namespace zm_ui::modals

namespace zm_ui::modals::layer {

ModalLayer::ModalLayer(draw::Canvas& window, AppContext& app, QObject* parent)
    : draw::View(parent), app_(app) {
    views::repaint_on(app.stores().overlay.data(), *this);
    // Every dialog exists from the start, in kind order.
    for (std::size_t i = 0; i < kModalKinds; ++i) {
        const auto kind = static_cast<ModalKind>(i);
        if (kind == ModalKind::Confirm) {
            dialogs_[i] = std::make_unique<confirm::ConfirmDialog>(app);
        } else if (kind == ModalKind::Progress) {
            dialogs_[i] = std::make_unique<progress::ProgressModal>(app, window);
        } else {
            dialogs_[i] = std::make_unique<stand_in::DialogStandIn>(app, kind);
        }
    }
}

ModalLayer::~ModalLayer() = default;

draw::View& ModalLayer::dialog(ModalKind kind) const {
    return *dialogs_.at(index_of(kind));
}

void ModalLayer::set_dialog(ModalKind kind, std::unique_ptr<draw::View> dialog) {
    if (!dialog) return;
    dialogs_.at(index_of(kind)) = std::move(dialog);
    notify();
}

void ModalLayer::set_dismiss_handler(ModalKind kind, DismissHandler handler) {
    dismiss_handlers_.at(index_of(kind)) = std::move(handler);
}

const DismissHandler* ModalLayer::dismiss_handler(ModalKind kind) const {
    const auto& handler = dismiss_handlers_.at(index_of(kind));
    return handler ? &handler : nullptr;
}

draw::Element ModalLayer::render(draw::Canvas&) {
    draw::Element root = draw::div();
    root.inset_0();
    const auto* overlay = app_.stores().overlay.data();
    if (overlay == nullptr) return root;
    // The set is ordered: ascending kinds paint lowest first.
    for (const ModalKind kind : overlay->open_modals()) {
        const std::size_t i = index_of(kind);
        if (i >= kModalKinds) continue;
        draw::Element slot = draw::div();
        slot.id("modal-" + std::string(kind_name(kind)))
            .inset_0()
            .child(draw::view_slot(*dialogs_[i]));
        root.child(slot);
    }
    return root;
}

}  // namespace zm_ui::modals::layer
