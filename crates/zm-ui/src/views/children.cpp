/*
 * Builds one main-window view for a given slot, wiring it to the stores, services and callbacks it
 * takes as constructor arguments. Callers own the returned view. Several views hold callbacks that
 * captured the application context by reference, and some are handed the window by reference, so
 * both have to outlive the views. The play panel and the halo are tied together by the anchor
 * passed in: they must get the same one for the halo to find the dot.
 */
#include "views/children.h"

#include "views/background.h"
#include "views/crash_notice.h"
#include "views/footer.h"
#include "views/halo.h"
#include "views/header.h"
#include "views/news.h"
#include "views/offline_banner.h"
#include "views/play.h"
#include "views/sound_player.h"
#include "views/titlebar.h"
#include "views/toast.h"
#include "views/url_opener.h"
#include "views/version_corner.h"
#include "views/view_deps.h"
#include "zm_ui/app_context.h"
#include "zm_ui/windows.h"

namespace zm_ui::views::main_root {

// Each call makes a new view and keeps no record of it. The only lasting effect on the arguments
// seen here is that the halo case registers the new view with the anchor.
std::unique_ptr<draw::View> make_child(Child which, AppContext& app, draw::Canvas& window,
                                       const std::shared_ptr<play::DotAnchor>& anchor) {
    const stores::Stores& s = app.stores();
    switch (which) {
        case Child::Header:
            // The poster brings the logo, which is decoded on a worker thread, back to the main
            // thread before the header touches it.
            return std::make_unique<header::HeaderView>(header::HeaderDeps{
                .overlay = s.overlay,
                .play_sound = sound_player(app),
                .open_url = url_opener(app),
                .links = app.community_links(),
                .poster = app.main_thread().poster(),
            });
        case Child::News:
            return std::make_unique<news::NewsPanel>(
                news::NewsPanelDeps{
                    .news = s.news,
                    .images = s.images,
                    .overlay = s.overlay,
                    .updates = &app.updates(),
                    .play_sound = sound_player(app),
                    .open_url = url_opener(app),
                },
                window);
        case Child::Background:
            return std::make_unique<background::BackgroundView>(s.background, s.clock, window);
        case Child::Halo: {
            auto view = std::make_unique<halo::HaloView>(s.status, s.clock, anchor, window);
            // The panel's paint wakes the halo when the dot moves.
            if (anchor) anchor->set_observer(view.get());
            return view;
        }
        case Child::Titlebar:
            return std::make_unique<titlebar::TitlebarView>(
                app.platform(), sound_player(app),
                [&app] { windows::request_quit(app, zm_core::ShutdownReason::WindowClosed); });
        case Child::Play:
            // The panel's three open callbacks capture the context by reference and run on a later
            // click, not while the panel is being built.
            return std::make_unique<play::PlayPanel>(
                play::PlayPanelDeps{
                    .auth = s.auth,
                    .skin = s.skin,
                    .launch = s.launch,
                    .status = s.status,
                    .addons = s.addons,
                    .clock = s.clock,
                    .play_sound = sound_player(app),
                    .open_mods_folder = [&app] { play::open_mods_folder(app); },
                    .open_settings = [&app] { play::open_settings(app); },
                    .open_addons = [&app] { play::open_addons(app); },
                },
                window, anchor);
        case Child::Footer:
            // An empty notice is allowed here; the footer then shows the slogan alone.
            return std::make_unique<footer::FooterView>(app.copyright_notice());
        case Child::VersionCorner:
            return std::make_unique<footer::VersionCornerView>(s.app_info);
        case Child::OfflineBanner:
            return std::make_unique<offline_banner::OfflineBannerView>(s.offline, window);
        case Child::Toasts:
            return std::make_unique<toast::ToastLayer>(s.overlay, app.time());
        case Child::CrashNotice:
            return std::make_unique<crash::CrashNoticeView>(s.overlay);
        // Count is no slot but the number of them, so it yields null. It is listed in place of a
        // default label, which lets compilers that warn about unhandled enumerators point at a
        // newly added child.
        case Child::Count:
            break;
    }
    return nullptr;
}

}  // namespace zm_ui::views::main_root
