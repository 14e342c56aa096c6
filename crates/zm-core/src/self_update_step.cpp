/*
 * Runs the launcher's self-update check as one step of the start. Events from the update library
 * go to the splash window through the callback, and the final outcome is reduced to either an
 * error text or an optional delay before quitting.
 */
#include "self_update_step.h"

#include <utility>

#include "zm_selfupdate/check.h"

namespace zm_core::startup {

zm_rt::Awaitable<std::expected<SelfUpdateStep, std::string>> check_self_update(
    std::shared_ptr<const CoreState> core, std::shared_ptr<EventService> events,
    std::shared_ptr<const SelfUpdateService> service, nlohmann::ordered_json object,
    zm_security::LauncherVersionResponse record) {
    // Each update event becomes a splash-window line.
    zm_selfupdate::UpdateCallback report = [events](const zm_selfupdate::UpdateEvent& event) {
        if (const auto* progress =
                std::get_if<zm_selfupdate::UpdateEvent::Progress>(&event.value)) {
            report_progress(*events, progress->percent, progress->text);
        } else {
            // An event that is not Progress must be Status; std::get throws if the variant ever
            // holds a third kind.
            report_status(*events, std::get<zm_selfupdate::UpdateEvent::Status>(event.value).text);
        }
    };
    // A copy, because the service is shared and const while the call below is handed its
    // environment by move.
    zm_selfupdate::UpdateEnvironment environment = service->environment;
    auto checked = co_await zm_selfupdate::check_and_update_launcher(
        core->deployment.launcher_version, core->dirs.temp_dir, core->http.client,
        std::move(object), std::move(record), core->api.signing_key, service->auto_update,
        std::move(report), std::move(environment));
    if (!checked) co_return std::unexpected(checked.error().display());

    SelfUpdateStep step;
    // Any outcome other than Started leaves quit_after empty, which lets the start go on.
    if (const auto* started = std::get_if<zm_selfupdate::UpdateCheck::Started>(&checked->outcome)) {
        step.quit_after = std::chrono::duration_cast<std::chrono::nanoseconds>(started->quit_after);
    }
    co_return step;
}

}  // namespace zm_core::startup
