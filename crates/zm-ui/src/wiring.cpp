/*
 * Starts the main screen's loading as detached tasks, so start_main_screen returns without waiting
 * for them. One task joins the account check with the settings load, the other fills the screen
 * step by step. start_main_screen uses its stores unchecked, so they must exist before the call.
 */
#include "wiring.h"

#include "smoke/states.h"
#include "zm_ui/app_context.h"

namespace zm_ui {

void start_main_screen(AppContext& app) {
    const auto& stores = app.stores();
    auto scope = app.update();
    app.detach(stores.app_info->load());
    stores.offline->apply_reconnect_status(stores.backend->reconnect_status());
    // The settings load runs beside the account check: a nickname typed
    // meanwhile waits for it instead of saving defaults.
    auto account_check = stores.auth->check_account();
    auto settings_load = stores.settings->load();
    app.detach(wire_settings_auth_skin(app, std::move(account_check), std::move(settings_load)));
    app.detach(wire_main_screen(app));
}

Task<> wire_settings_auth_skin(AppContext& app, Task<> account_check, Task<> settings_load) {
    co_await std::move(account_check);
    co_await std::move(settings_load);
    // Looked up only after both waits, so stores that went away meanwhile are noticed here.
    QPointer<state::auth::AuthStore> auth = app.stores().auth;
    QPointer<state::skin::SkinStore> skin = app.stores().skin;
    QPointer<state::settings::SettingsStore> settings = app.stores().settings;
    if (!auth || !skin || !settings) co_return;
    // Opened after the last co_await, so the update scope is not held across a suspension.
    auto scope = app.update();
    auth->sync_from_auth();
    const std::string saved_name = settings->saved().username;
    // The saved name only fills in when no account is present; an existing account takes
    // precedence.
    if (!auth->account() && !saved_name.empty()) {
        auth->set_nickname(saved_name);
        skin->request(saved_name, std::nullopt);
    }
}

Task<> wire_main_screen(AppContext& app) {
    const auto& stores = app.stores();
    // Weak pointers, because a store may be destroyed while an earlier step is suspended.
    QPointer<state::news::NewsStore> news = stores.news;
    QPointer<state::status::StatusStore> status = stores.status;
    QPointer<state::changelog::ChangelogStore> changelog = stores.changelog;
    // One step after the other: a slow feed holds up the rest, never overlaps it.
    if (news) co_await news->load();
    if (status) co_await status->refresh();
    co_await state::overlay::check_last_crash(app);
    if (changelog) co_await changelog->check_whats_new();
    if (status) status->start_poll();
    if (const auto& name = app.smoke_state()) smoke::apply_state(app, *name);
}

}  // namespace zm_ui
