/*
 * Turns a dialog kind into a new view and splits the application context into the narrow sets of
 * dependencies that the views take. Stores are passed along directly, while most actions become
 * lambdas that hold the context by reference and forward to free functions when called. The
 * context must therefore outlive the views and the dependency structs made here.
 */
#include "modals/dialogs.h"

#include <initializer_list>

#include "modals/addons.h"
#include "modals/addons_loading.h"
#include "modals/changelog.h"
#include "modals/confirm.h"
#include "modals/image_viewer.h"
#include "modals/progress.h"
#include "modals/settings.h"
#include "modals/settings/commands.h"
#include "modals/support.h"
#include "modals/uninstall.h"
#include "views/play.h"
#include "views/sound_player.h"
#include "views/url_opener.h"
#include "zm_ui/app_context.h"

namespace zm_ui::modals {

addons::AddonsModalDeps addons_modal_deps(AppContext& app) {
    const stores::Stores& s = app.stores();
    // Designated initialisers must follow the order in which the struct declares its fields, so a
    // new field has to go in at the matching place.
    return addons::AddonsModalDeps{
        .addons = s.addons,
        .overlay = s.overlay,
        .status = s.status,
        .images = s.images,
        .clock = s.clock,
        .play_sound = views::sound_player(app),
        .open_page =
            [&app](const std::string& url) {
                // Looked up when a page is opened, not when the struct is built, so the backend
                // current at that moment is used. Without one the call does nothing.
                auto backend = app.stores().backend;
                // Nothing the caller reads comes back: the core opens it or logs why not.
                if (backend) (void)backend->open_external_url(url);
            },
        .follow_overlay =
            [&app](addons::LoadingWatch& watch) { addons::on_overlay_change(watch, app); },
        .sync_loading =
            [&app](addons::LoadingWatch& watch) { clock::sync_loading_demand(watch, app); },
    };
}

std::unique_ptr<draw::View> make_dialog(ModalKind kind, AppContext& app, draw::Canvas& window) {
    const stores::Stores& s = app.stores();
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new kind that has no case here.
    switch (kind) {
        case ModalKind::Addons:
            return std::make_unique<addons::AddonsModal>(addons_modal_deps(app));

        // The window is passed on only here and for Progress; the other views first get a canvas
        // when they render.
        case ModalKind::Settings:
            return std::make_unique<settings::SettingsModal>(
                settings::SettingsModalDeps{
                    .settings = s.settings,
                    .overlay = s.overlay,
                    .status = s.status,
                    .play_sound = views::sound_player(app),
                    .open_logs = [&app](settings::LogFolder f) { settings::open_logs(app, f); },
                    .open_changelog = [&app] { settings::open_changelog_from_settings(app); },
                    .open_uninstall = [&app] { settings::open_uninstall(app); },
                    .pick_java = [&app] { settings::pick_java(app); },
                    .change_game_dir = [&app] { settings::change_game_dir(app); },
                    .reset_game_dir = [&app] { settings::reset_game_dir(app); },
                    .close = [&app] { settings::close_settings(app); },
                },
                window);
        case ModalKind::Uninstall:
            // The failure callback comes from the dialog with each run and is moved on, so the
            // uninstall code can report back without knowing the view.
            return std::make_unique<uninstall::UninstallModal>(uninstall::UninstallModalDeps{
                .overlay = s.overlay,
                .play_sound = views::sound_player(app),
                .run =
                    [&app](zm_core::UninstallMode mode, uninstall::FailureFn failed) {
                        uninstall::run_uninstall(app, mode, std::move(failed));
                    },
            });
        case ModalKind::ImageViewer:
            // The update queue goes in as a raw pointer to the context's own queue, not a copy, so
            // it is valid only as long as that queue is.
            return std::make_unique<image_viewer::ImageViewer>(image_viewer::ImageViewerDeps{
                .overlay = s.overlay,
                .images = s.images,
                .updates = &app.updates(),
            });
        case ModalKind::Changelog:
            // The fetch that open_version starts is kept by the changelog store, not by this view,
            // and its result also arrives through the store. Picking a second version while the
            // first is still loading replaces the first fetch.
            return std::make_unique<changelog::ChangelogModal>(changelog::ChangelogModalDeps{
                .changelog = s.changelog,
                .overlay = s.overlay,
                .settings = s.settings,
                .updates = &app.updates(),
                .play_sound = views::sound_player(app),
                .open_url = views::url_opener(app),
                .open_version =
                    [&app](std::string version) {
                        changelog::open_version_from_list(app, std::move(version));
                    },
                .open_mods_folder = [&app] { views::play::open_mods_folder(app); },
                .open_addons = [&app] { views::play::open_addons(app); },
            });
        case ModalKind::Progress:
            return std::make_unique<progress::ProgressModal>(
                progress::ProgressModalDeps{
                    .launch = s.launch,
                    .overlay = s.overlay,
                    .status = s.status,
                    .clock = s.clock,
                    .play_sound = views::sound_player(app),
                },
                window);
        case ModalKind::Support:
            // The contacts are asked for once, while the dialog is being made, whereas the
            // platform is looked up again on each copy.
            return std::make_unique<support::SupportModal>(support::SupportModalDeps{
                .overlay = s.overlay,
                .contacts = app.support_contacts(),
                .copy_text =
                    [&app](const std::string& text) { app.platform().set_clipboard_text(text); },
                .show_notice =
                    [&app](support::Contact contact) { support::show_copied_notice(contact, app); },
                .play_sound = views::sound_player(app),
            });
        case ModalKind::Confirm:
            // The question itself is not passed in: the dialog reads the pending request from the
            // overlay store whenever it renders.
            return std::make_unique<confirm::ConfirmDialog>(s.overlay, views::sound_player(app));
        // Count makes no view and leaves the switch for the null return, as would a value that
        // matches no case, so the caller has to be ready for null.
        case ModalKind::Count:
            break;
    }
    return nullptr;
}

}  // namespace zm_ui::modals
