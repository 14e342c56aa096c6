#include "launcher_main.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "instance_listener.h"
#include "panic_hook.h"
#include "wait_pid.h"
#include "zm_build/build_config.h"
#include "zm_core/core_service.h"
#include "zm_log/emergency.h"
#include "zm_log/init.h"
#include "zm_log/logger.h"
#include "zm_paths/app_dirs.h"
#include "zm_platform/quit_signal.h"
#include "zm_platform/single_instance.h"
#include "zm_ui/run.h"

namespace zelmora_launcher {

namespace {

// Messages from before logging starts: the emergency writer has no directory yet,
// so they also go to standard error where a person starting the launcher sees them.
void report_before_logging(const std::string& message) {
    zm_log::write_emergency(message);
    std::fputs((message + "\n").c_str(), stderr);
}

// Until the interface runs nobody else watches for SIGTERM/SIGINT: the start-up
// checks for them itself and ends the process at once.
bool quit_requested() {
    return zm_platform::quit_signal::wait_for(std::chrono::milliseconds(0));
}

}  // namespace

void main(const std::vector<std::string>& args) {
    if (!wait_for_pid(args)) return;

    auto dirs = zm_paths::app_dirs();
    if (!dirs) {
        report_before_logging(
            fmt::format("[App] Cannot resolve app directories: {}", dirs.error().display()));
        return;
    }

    zm_platform::single_instance::Primary instance;
    // The listener serves until the process ends; it is never joined.
    auto release_listener = [&instance] {
        if (instance.listener_thread.joinable()) instance.listener_thread.detach();
    };

    zm_platform::single_instance::AcquireOptions lock_options;
    lock_options.pause = zm_platform::quit_signal::sleep_unless_quit;
    auto lock = zm_platform::single_instance::acquire(dirs->launcher_dir, instance_listener_thread,
                                                      lock_options);
    if (quit_requested()) {
        if (lock && std::holds_alternative<zm_platform::single_instance::Primary>(*lock)) {
            std::get<zm_platform::single_instance::Primary>(*lock).listener_thread.detach();
        }
        return;
    }
    if (!lock) {
        report_before_logging(
            fmt::format("[App] Single-instance lock failed: {}", lock.error().text()));
    } else if (std::holds_alternative<zm_platform::single_instance::Secondary>(*lock)) {
        return;
    } else {
        instance = std::move(std::get<zm_platform::single_instance::Primary>(*lock));
    }

    zm_log::WriterGuard log_guard = zm_log::init(dirs->logs_dir, dirs->temp_dir);
    install_panic_hook();

    // The compiled deployment settings are read here once and handed down.
    zm_deploy::Deployment deployment = zm_build::compiled_deployment();

    zm_log::info("[App] App ready, starting initialization...");
    zm_log::info("[App] App version: {}", deployment.launcher_version);

    // From here on a quit signal reaches the interface, which quits at once.
    if (quit_requested()) {
        log_guard.release();
        release_listener();
        return;
    }

    zm_core::CoreConfig config;
    config.dirs = *dirs;
    config.user_agent = "Zelmora-Launcher/" + deployment.launcher_version;
    config.use_system_verifier = false;
    config.auto_update = true;
    if (deployment.development_build) {
        // The local demo server answers for every host of the development build.
        if (const char* connect_to = std::getenv("ZM_DEV_CONNECT_TO"); connect_to && *connect_to) {
            config.connect_to = {connect_to};
        }
        // And its game-server responder for the status ping.
        if (const char* game = std::getenv("ZM_DEV_GAME_CONNECT_TO"); game && *game) {
            config.game_connect_to = game;
        }
    }
    const std::string copyright_notice = deployment.copyright_notice;
    zm_ui::SupportContacts support_contacts{deployment.support.telegram_handle,
                                            deployment.support.discord_name};
    zm_ui::CommunityLinks community_links{deployment.community.telegram_channel,
                                          deployment.community.wiki,
                                          deployment.community.discord_invite};
    config.deployment = std::move(deployment);
    config.panic_reporter = [](std::string_view message) {
        panic_hook(PanicInfo{std::nullopt, std::string(message)});
    };
    auto core = zm_core::CoreService::start(std::move(config));
    if (!core) {
        zm_log::error("[App] Core failed to start: {}", core.error());
        log_guard.release();
        release_listener();
        return;
    }

    zm_ui::RunEnvironment environment;
    environment.backend = core->backend();
    environment.show_requests = std::move(instance.show_requests);
    environment.copyright_notice = copyright_notice;
    environment.support_contacts = std::move(support_contacts);
    environment.community_links = std::move(community_links);
    zm_ui::run(std::move(environment));

    core->stop();
    zm_log::info("[App] Exited");
    core = std::unexpected(std::string());  // releases the core while logging still runs
    log_guard.release();
    release_listener();
}

}  // namespace zelmora_launcher
