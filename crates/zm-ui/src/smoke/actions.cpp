/*
 * Puts the stores into the states that a smoke run displays, such as an open dialog or a
 * half-finished installation. Each function holds an update scope while it changes its stores and
 * skips a store that does not exist.
 */
#include "smoke/actions.h"

#include <utility>

#include "zm_ui/app_context.h"

namespace zm_ui::smoke {

using state::overlay::ModalKind;

void show_settings(AppContext& app) {
    const auto& s = app.stores();
    auto scope = app.update();
    // The edit begins before the dialog opens, so the dialog never appears without one.
    if (s.settings) s.settings->begin_edit();
    if (s.overlay) s.overlay->open(ModalKind::Settings);
}

void show_confirm(AppContext& app, std::string title, std::string text, std::string confirm_label,
                  std::string cancel_label) {
    // Spans both dialogs; show_settings takes a scope of its own inside this one, so the scopes
    // nest here.
    auto scope = app.update();
    show_settings(app);
    if (auto* overlay = app.stores().overlay.data()) {
        // The answer's future is dropped: whatever the dialog answers goes nowhere.
        (void)overlay->confirm(std::move(title), std::move(text), std::move(confirm_label),
                               std::move(cancel_label));
    }
}

void show_support(AppContext& app) {
    auto scope = app.update();
    if (auto* overlay = app.stores().overlay.data()) overlay->open(ModalKind::Support);
}

void show_uninstall(AppContext& app, bool busy) {
    auto scope = app.update();
    if (auto* overlay = app.stores().overlay.data()) {
        // Set on every call, before opening, so a false also clears the busy state that an earlier
        // call left.
        overlay->set_uninstall_running(busy);
        overlay->open(ModalKind::Uninstall);
    }
}

void show_image(AppContext& app, std::string url) {
    auto scope = app.update();
    if (auto* overlay = app.stores().overlay.data()) {
        // The address goes in first, so the viewer opens with its picture already chosen.
        overlay->set_viewer_url(std::move(url));
        overlay->open(ModalKind::ImageViewer);
    }
}

void show_signing_in(AppContext& app) {
    auto scope = app.update();
    if (auto* auth = app.stores().auth.data()) auth->show_signing_in();
}

void show_addon_progress(AppContext& app) {
    auto scope = app.update();
    if (auto* addons = app.stores().addons.data()) addons->put_installing("zoomify", 40);
}

void show_addon_install(AppContext& app) {
    auto scope = app.update();
    if (auto* addons = app.stores().addons.data()) {
        addons->put_installing("lambdynamiclights", 0);
        // Goes through the progress report, whereas show_addon_progress enters its percentage
        // directly.
        addons->apply_progress("lambdynamiclights", 42);
    }
}

void expand_post(AppContext& app, std::uint64_t index) {
    auto scope = app.update();
    // This is a toggle: calling it for a post that is already expanded folds it.
    if (auto* news = app.stores().news.data()) news->toggle_expanded(index);
}

}  // namespace zm_ui::smoke
