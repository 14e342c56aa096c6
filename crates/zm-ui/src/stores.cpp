#include "zm_ui/stores.h"

#include <cstdlib>
#include <ctime>

#include "zm_ui/app_context.h"

namespace zm_ui::stores {

bool is_winter(std::optional<std::string_view> force, int month, int day) {
    if (force && *force == "1") return true;
    return month == 12 || month == 1 || (month == 2 && day <= 28);
}

bool winter_mode() {
    const char* force = std::getenv("ZM_FORCE_WINTER");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return is_winter(force ? std::optional<std::string_view>(force) : std::nullopt,
                     local.tm_mon + 1, local.tm_mday);
}

float unit_random(std::mt19937_64& random) {
    // The top 24 bits as a float in [0, 1): 1.0 cannot come out.
    return static_cast<float>(random() >> 40) * 0x1.0p-24f;
}

std::vector<views::background::StaticDot> make_static_dots(std::mt19937_64& random) {
    std::vector<views::background::StaticDot> dots(kStaticDots);
    for (auto& dot : dots) {
        dot.x = unit_random(random);
        dot.y = unit_random(random);
        dot.alpha = 0.1f + 0.5f * unit_random(random);
    }
    return dots;
}

std::vector<views::background::Snowflake> make_snowflakes(std::mt19937_64& random) {
    std::vector<views::background::Snowflake> flakes(kSnowflakes);
    for (auto& flake : flakes) {
        flake.size = 3.0f + 7.0f * unit_random(random);
        flake.opacity = 0.5f + 0.5f * unit_random(random);
        flake.x = unit_random(random);
        flake.period = 10.0f + 20.0f * unit_random(random);
        flake.delay = 30.0f * unit_random(random);
        flake.drift = -50.0f + 100.0f * unit_random(random);
    }
    return flakes;
}

}  // namespace zm_ui::stores

namespace zm_ui {

void create_stores(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend) {
    auto owner = std::make_unique<QObject>();
    auto& updates = app.updates();
    stores::Stores created;
    created.backend = std::move(backend);
    created.app_info = new state::info::AppInfo(updates, owner.get());
    created.settings = new state::settings::SettingsStore(updates, owner.get());
    created.auth = new state::auth::AuthStore(updates, owner.get());
    created.skin = new state::skin::SkinStore(updates, owner.get());
    created.launch = new state::launch::LaunchStore(updates, owner.get());
    created.status = new state::status::StatusStore(updates, owner.get());
    created.news = new state::news::NewsStore(updates, owner.get());
    created.images = new state::images::ImageCache(updates, owner.get());
    created.addons = new state::addons::AddonsStore(updates, owner.get());
    created.changelog = new state::changelog::ChangelogStore(updates, owner.get());
    created.offline = new state::offline::OfflineStore(updates, owner.get());
    created.overlay = new state::overlay::OverlayStore(app, owner.get());
    const bool winter = stores::winter_mode();
    auto dots = stores::make_static_dots(app.random());
    auto flakes = winter ? stores::make_snowflakes(app.random())
                         : std::vector<views::background::Snowflake>{};
    created.background = new state::background::BackgroundStore(updates, winter, std::move(dots),
                                                                std::move(flakes), owner.get());
    created.splash = new state::splash::SplashStore(updates, owner.get());
    created.clock = new clock::AnimClock(app.time(), owner.get());
    app.install_stores(std::move(created), std::move(owner));
}

}  // namespace zm_ui
