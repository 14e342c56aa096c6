#pragma once

#include <QPointer>
#include <memory>

#include "zm_ui/core_api.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/state/addons.h"
#include "zm_ui/state/auth.h"
#include "zm_ui/state/background.h"
#include "zm_ui/state/changelog.h"
#include "zm_ui/state/images.h"
#include "zm_ui/state/info.h"
#include "zm_ui/state/launch.h"
#include "zm_ui/state/news.h"
#include "zm_ui/state/offline.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/state/settings.h"
#include "zm_ui/state/skin.h"
#include "zm_ui/state/splash.h"
#include "zm_ui/state/status.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::stores {

// The backend handle and one handle per store. The application context owns the
// stores for the life of the interface; copies of this value only point at them.
struct Stores {
    std::shared_ptr<zm_core::LauncherBackend> backend;
    QPointer<state::info::AppInfo> app_info;
    QPointer<state::settings::SettingsStore> settings;
    QPointer<state::auth::AuthStore> auth;
    QPointer<state::skin::SkinStore> skin;
    QPointer<state::launch::LaunchStore> launch;
    QPointer<state::status::StatusStore> status;
    QPointer<state::news::NewsStore> news;
    QPointer<state::images::ImageCache> images;
    QPointer<state::addons::AddonsStore> addons;
    QPointer<state::changelog::ChangelogStore> changelog;
    QPointer<state::offline::OfflineStore> offline;
    QPointer<state::overlay::OverlayStore> overlay;
    QPointer<state::background::BackgroundStore> background;
    QPointer<state::splash::SplashStore> splash;
    QPointer<draw::AnimClock> clock;
};

}  // namespace zm_ui::stores

namespace zm_ui {

// Creates every store with its initial state and installs them, replacing (and
// releasing) any stores created before.
void create_stores(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend);

}  // namespace zm_ui
