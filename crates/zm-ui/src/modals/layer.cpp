/*
 * Keeps the dialogs and paints the open ones on top of one another, and holds the common way to
 * close a dialog by its kind. The overlay store decides which kinds are open; ModalLayer repaints
 * when it changes and gives each open kind a slot. Names, dialogs and dismiss handlers are all
 * indexed by the numeric value of ModalKind, so the order of that enum matters here.
 */
#include "zm_ui/modals/layer.h"

#include <iterator>
#include <string>
#include <utility>

#include "views/observe.h"
#include "zm_ui/app_context.h"
#include "zm_ui/state/settings.h"

namespace zm_ui::modals {

namespace {

// In the order of the kinds; the assertion keeps the two together.
constexpr std::string_view kKindNames[] = {
    "settings", "uninstall", "addons",    "image-viewer",
    "progress", "support",   "changelog", "confirm",
};
static_assert(std::size(kKindNames) == kModalKinds, "one name per dialog kind");

std::size_t index_of(ModalKind kind) {
    return static_cast<std::size_t>(kind);
}

}  // namespace

std::string_view kind_name(ModalKind kind) {
    const std::size_t i = index_of(kind);
    return i < std::size(kKindNames) ? kKindNames[i] : std::string_view("unknown");
}

// Does the clean-up a kind needs before its dialog goes away, inside one update scope. The early
// return for a running uninstall leaves the dialog open and changes nothing.
void close_modal(AppContext& app, ModalKind kind) {
    auto* overlay = app.stores().overlay.data();
    if (overlay == nullptr) return;
    auto scope = app.update();
    switch (kind) {
        case ModalKind::Settings:
            // Every way out but Save drops the changes.
            if (auto* settings = app.stores().settings.data()) settings->discard_draft();
            break;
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

// The factory has to yield a dialog for each kind, since dialog() and render dereference the slots
// directly.
ModalLayer::ModalLayer(QPointer<state::overlay::OverlayStore> overlay, const MakeDialog& make,
                       QObject* parent)
    : draw::View(parent), overlay_(std::move(overlay)) {
    views::repaint_on(overlay_.data(), *this);
    // Every dialog exists from the start, in kind order.
    for (std::size_t i = 0; i < kModalKinds; ++i) dialogs_[i] = make(static_cast<ModalKind>(i));
}

ModalLayer::~ModalLayer() = default;

draw::View& ModalLayer::dialog(ModalKind kind) const {
    return *dialogs_.at(index_of(kind));
}

// A null dialog is ignored, so the slot keeps the one it has.
void ModalLayer::set_dialog(ModalKind kind, std::unique_ptr<draw::View> dialog) {
    if (!dialog) return;
    dialogs_.at(index_of(kind)) = std::move(dialog);
    notify();
}

void ModalLayer::set_dismiss_handler(ModalKind kind, DismissHandler handler) {
    dismiss_handlers_.at(index_of(kind)) = std::move(handler);
}

// Returns a pointer into the layer's own array, or null when no handler is set for the kind; the
// layer keeps ownership.
const DismissHandler* ModalLayer::dismiss_handler(ModalKind kind) const {
    const auto& handler = dismiss_handlers_.at(index_of(kind));
    return handler ? &handler : nullptr;
}

draw::Element ModalLayer::render(draw::Canvas&) {
    draw::Element root = draw::div();
    root.inset_0();
    const auto* overlay = overlay_.data();
    if (overlay == nullptr) return root;
    // The set is ordered: ascending kinds paint lowest first.
    for (const ModalKind kind : overlay->open_modals()) {
        const std::size_t i = index_of(kind);
        // dialogs_ is indexed without a bounds check below, so a kind outside the array is skipped
        // here.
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
