/*
 * Creates the application's state objects and hands them to the app in a single step. Each object
 * gets the same owner as its parent, so the raw pointers in Stores are tied to the owner's
 * lifetime. The backend is stored first because the image fetcher takes a weak reference to it.
 */
#include "zm_ui/stores.h"

#include "stores_season.h"
#include "zm_ui/app_context.h"

namespace zm_ui {

void create_stores(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend) {
    auto owner = std::make_unique<QObject>();
    auto& updates = app.updates();
    stores::Stores created;
    created.backend = std::move(backend);
    created.app_info = new state::info::AppInfo(app, owner.get());
    created.settings = new state::settings::SettingsStore(app, owner.get());
    created.auth = new state::auth::AuthStore(app, owner.get());
    created.skin = new state::skin::SkinStore(app, owner.get());
    created.launch = new state::launch::LaunchStore(app, owner.get());
    created.status = new state::status::StatusStore(app, owner.get());
    created.news = new state::news::NewsStore(app, owner.get());
    created.images = new state::images::ImageCache(updates, owner.get());
    // The weak pointer keeps the image cache from prolonging the backend's life. Once the backend
    // is gone, a request is answered at once with an empty image.
    created.images->connect_fetcher(
        [weak = std::weak_ptr(created.backend)](std::string url) {
            if (auto core = weak.lock()) return core->fetch_image(std::move(url));
            return zm_rt::ready_future(zm_core::FetchedImage{});
        },
        app.main_thread().poster());
    created.addons = new state::addons::AddonsStore(app, owner.get());
    created.changelog = new state::changelog::ChangelogStore(app, owner.get());
    created.offline = new state::offline::OfflineStore(app, owner.get());
    created.overlay = new state::overlay::OverlayStore(app, owner.get());
    const bool winter = stores::winter_mode();
    // Dots and flakes draw from the same generator, so swapping these steps would change both for
    // a given seed.
    auto dots = stores::make_static_dots(app.random());
    auto flakes = winter ? stores::make_snowflakes(app.random())
                         : std::vector<views::background::Snowflake>{};
    created.background = new state::background::BackgroundStore(app, winter, std::move(dots),
                                                                std::move(flakes), owner.get());
    created.splash = new state::splash::SplashStore(updates, owner.get());
    created.clock = new draw::AnimClock(app.time(), owner.get());
    // Pointers and owner move together; without the owner, the objects would be destroyed when
    // this function returns.
    app.install_stores(std::move(created), std::move(owner));
}

}  // namespace zm_ui
