/*
 * Takes the launcher from process start to a StartupOutcome in one coroutine. The data directory
 * comes first, and a failure there is the one case that ends in an error. The install registration
 * is then spawned on the side, and the version record is fetched and parsed. A failed fetch leads
 * either to go_offline, which starts the reconnect polling, or to a plain online start without an
 * update check. A usable record goes through update_step, whose own failures are shown to the user
 * and do not stop the start.
 */
#include "startup.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "install_registration.h"
#include "reconnect.h"
#include "self_update_step.h"
#include "texts.h"
#include "zm_json/reader.h"
#include "zm_log/emergency.h"
#include "zm_log/format.h"
#include "zm_log/logger.h"
#include "zm_net/api.h"
#include "zm_paths/sys_error.h"
#include "zm_paths/text.h"
#include "zm_rt/task.h"
#include "zm_security/signed_documents.h"

namespace zm_core::startup {

namespace {

namespace fs = std::filesystem;
using zm_net::api::ApiError;

// Whether an API failure means the server cannot be reached at all (as opposed to
// a server that answers with an error of its own).
bool is_unreachable(const ApiError& error) {
    if (const auto* http = std::get_if<ApiError::Http>(&error.reason)) {
        return http->status == 502 || http->status == 503 || http->status == 504;
    }
    // A reason that is not an HTTP answer counts as unreachable, including the Network error that
    // run_startup_task makes from an unparsable body. Among HTTP answers, 503 gives true, while
    // 404 or 500 gives false and the start goes on online.
    return true;
}

// Gives 0 when the failure carries no HTTP status, so the offline warning logs status 0 for a body
// that could not be parsed.
std::uint16_t http_status(const ApiError& error) {
    const auto* http = std::get_if<ApiError::Http>(&error.reason);
    return http ? http->status : 0;
}

std::string alert_detail(const std::string& text) {
    return fmt::format(texts::kAlertDetailFormat, text, current_log_file());
}

// An error while looking counts as a missing file, so go_offline then sets start_command_missing.
bool start_command_exists(const CoreState& core) {
    std::error_code ec;
    return fs::exists(core.dirs.data_dir / ".start_command", ec) && !ec;
}

StartupOutcome go_offline(const StartupContext& context, const ApiError& error,
                          const zm_rt::Executor& ex) {
    zm_log::warn("[App] Server unavailable during initialization (status: {})", http_status(error));
    StartupOutcome outcome;
    outcome.kind = StartupOutcome::Kind::Offline;
    outcome.start_command_missing = !start_command_exists(*context.core);

    // The flag is tested and set inside one callback, and the spawn follows after it has returned.
    // A second call that finds `polling` already true starts no second task and leaves the offline
    // mode as it is.
    bool start_polling = false;
    context.reconnect->update_reconnect([&](ReconnectState& r) {
        r.active = true;
        if (!r.polling) {
            r.polling = true;
            start_polling = true;
        }
    });
    if (start_polling) {
        context.reconnect->set_offline_mode(true);
        zm_log::info("[App] Starting reconnect polling every {} seconds...",
                     kReconnectInterval.count());
        auto poll = reconnect_poll_task(context.core, context.reconnect, context.events);
        zm_rt::spawn(ex, std::move(poll));
    }
    return outcome;
}

// Runs the self-update against the fetched record; an update failure is shown
// and the start goes on online.
zm_rt::Awaitable<StartupOutcome> update_step(StartupContext context, nlohmann::ordered_json object,
                                             zm_security::LauncherVersionResponse record) {
    // A value with `quit_after` means an update is under way; a value without it returns the
    // default outcome. The error branch below also ends in the default outcome.
    auto checked = co_await check_self_update(context.core, context.events, context.self_update,
                                              std::move(object), std::move(record));
    StartupOutcome outcome;
    if (checked) {
        if (checked->quit_after) {
            zm_log::info("[App] Update started, closing app...");
            outcome.kind = StartupOutcome::Kind::UpdateStarted;
            outcome.quit_after = *checked->quit_after;
        }
        co_return outcome;
    }
    zm_log::error("[App] Error in checkAndUpdateLauncher: {}", checked.error());
    std::string detail = alert_detail(checked.error());
    // The alert is awaited, so the splash line below changes after the alert is done.
    co_await context.events->show_alert(texts::kUpdateErrorTitle, texts::kUpdateFailed,
                                        std::move(detail), true);
    report_status(*context.events, texts::kUpdateCheckFailed);
    co_return outcome;
}

}  // namespace

// The name is worked out from the clock at each call, so an alert raised after the date changes
// names the new day's file.
std::string current_log_file() {
    const auto dir = zm_log::log_dir();
    if (!dir) return "";
    const fs::path file = *dir / zm_log::daily_file_name(std::chrono::system_clock::now());
    return zm_paths::utf8_lossy(file.string());
}

zm_rt::Awaitable<std::expected<StartupOutcome, std::string>> run_startup_task(
    StartupContext context) {
    auto ex = co_await asio::this_coro::executor;
    // These references point at the shared objects, not into `context`, so moving `context` into
    // update_step at the end does not invalidate them while that call runs.
    const CoreState& core = *context.core;
    EventService& events = *context.events;
    ReconnectService& reconnect = *context.reconnect;

    std::error_code ec;
    fs::create_directories(core.dirs.data_dir, ec);
    if (ec) {
        // An error without text is shown as kUnknownError, but the caller still receives the empty
        // text.
        const std::string text = zm_paths::SysError::from_errno(ec.value()).text();
        std::string detail = alert_detail(text.empty() ? std::string(texts::kUnknownError) : text);
        co_await events.show_alert(texts::kCriticalErrorTitle, texts::kStartFailed,
                                   std::move(detail), true);
        co_return std::unexpected(text);
    }

    // Spawned and not awaited: the start does not depend on its result. It comes after the
    // directory exists.
    auto registration = register_install_task(context.core);
    zm_rt::spawn(ex, std::move(registration));

    report_status(events, texts::kCheckingConnection);
    zm_log::info("[App] Checking for updates...");
    report_progress(events, 10, texts::kCheckingVersion);
    zm_log::info("[App] Current launcher version: {}, dev mode: {}",
                 core.deployment.launcher_version, "false");

    auto body =
        co_await zm_net::api::get_json(core.api, "/meta/launcher-version", kVersionFetchTimeout);
    // A body that is not JSON counts as an unreachable server, as for every API read.
    std::optional<zm_json::Document> document;
    // After the branches below exactly one of `document` and `failure` is set, which is what makes
    // the later `document->` accesses valid.
    std::optional<ApiError> failure;
    if (!body) {
        failure = body.error();
    } else if (auto parsed = zm_json::parse_bytes(*body); !parsed) {
        failure = ApiError{ApiError::Network{parsed.error().display()}};
    } else {
        document.emplace(std::move(*parsed));
    }

    if (failure) {
        if (is_unreachable(*failure)) co_return go_offline(context, *failure, ex);
        zm_log::info("[Launcher] Other error (status {}), continuing without update check",
                     http_status(*failure));
        report_status(events, texts::kUpdatesUnavailable);
        reconnect.set_offline_mode(false);
        co_return StartupOutcome{};
    }

    // Stamped once a body has parsed as JSON. The HTTP error path above switches offline mode off
    // but records no contact time.
    reconnect.set_last_server_contact(std::chrono::steady_clock::now());
    reconnect.set_offline_mode(false);
    // Valid JSON such as `[]` still proves the server is there, so the launcher stays online and
    // skips the update check.
    if (!document->json().is_object()) {
        report_progress(events, 50, texts::kUpdatesUnavailable);
        co_return StartupOutcome{};
    }
    // An unreadable record is treated as one without members: the update check
    // then reports itself unavailable.
    auto record = zm_security::read_launcher_version(document->root())
                      .value_or(zm_security::LauncherVersionResponse{});
    // The record has to be read before this line, because take_json consumes the document.
    auto object = std::move(*document).take_json();
    co_return co_await update_step(std::move(context), std::move(object), std::move(record));
}

}  // namespace zm_core::startup
