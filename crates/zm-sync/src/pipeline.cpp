#include "zm_sync/pipeline.h"

#include <cstdlib>

#include "zm_log/logger.h"
#include "zm_hash/cache.h"
#include "zm_rt/blocking.h"
#include "zm_rt/task.h"
#include "zm_sync/client.h"

namespace zm_sync::pipeline {

namespace {

using Outcome = std::expected<void, SyncError>;

StageResult run_stage(const Stage& stage, StageContext& context) {
    if (!stage) co_return Outcome{};
    co_return co_await stage(context);
}

zm_rt::Awaitable<std::expected<void, AddonStepFailure>> nothing_to_reconcile() {
    co_return std::expected<void, AddonStepFailure>{};
}

}  // namespace

JavaReady JavaReady::known(bool found) {
    JavaReady ready;
    ready.answer_ = found;
    return ready;
}

JavaReady JavaReady::pending(zm_rt::JoinHandle<bool> detection) {
    JavaReady ready;
    ready.detection_ = std::move(detection);
    return ready;
}

zm_rt::Awaitable<bool> JavaReady::wait() {
    if (!answer_) {
        bool found = false;
        if (detection_) {
            auto joined = co_await detection_.join();
            found = joined && *joined;
        }
        answer_ = found;
    }
    co_return *answer_;
}

AddonStep no_addon_step() {
    return nothing_to_reconcile();
}

SyncStages default_stages() {
    // Each stage takes its slot here as it is built.
    SyncStages stages;
    stages.client = [](StageContext& context) { return client::sync_client(context.session); };
    stages.libraries = [](StageContext& context) {
        return libraries::sync_libraries(context.session,
                                         std::exchange(context.libraries_plan, std::nullopt));
    };
    stages.assets = [](StageContext& context) {
        return assets::sync_assets(context.session,
                                   std::exchange(context.assets_plan, std::nullopt));
    };
    return stages;
}

zm_rt::Awaitable<std::expected<void, SyncError>> sync_game_files(
    std::shared_ptr<SyncSession> session, JavaReady java_ready, std::string installed_at,
    bool serial, AddonStep addons) {
    co_return co_await run_stages(default_stages(), std::move(session), std::move(java_ready),
                                  std::move(installed_at), serial, std::move(addons));
}

zm_rt::Awaitable<std::expected<void, SyncError>> run_stages(SyncStages stages,
                                                            std::shared_ptr<SyncSession> session,
                                                            JavaReady java_ready,
                                                            std::string installed_at, bool serial,
                                                            AddonStep addons) {
    StageContext context;
    context.session = std::move(session);
    context.serial = serial;
    context.installed_at = std::move(installed_at);
    context.java_ready = std::move(java_ready);
    SyncSession& sync = *context.session;

    if (!serial && stages.start_prefetch) stages.start_prefetch(context);
    // The hash cache's file is read on the blocking pool while the manifest
    // comes in, rather than by the first check that needs it.
    zm_rt::JoinHandle<void> warm_cache;
    if (context.session->hash_cache && !context.session->hash_cache->loaded()) {
        warm_cache = zm_rt::spawn(co_await asio::this_coro::executor,
                                  zm_hash::cache::load_async(context.session->hash_cache));
    }

    const PhaseClock run_started = std::chrono::steady_clock::now();
    PhaseClock phase = run_started;

    if (auto manifest = co_await sync.manifest(); !manifest) {
        co_return std::unexpected(std::move(manifest.error()));
    }
    if (auto done = co_await run_stage(stages.integrity, context); !done) co_return done;
    log_phase_time(phase, "manifest+integrity");

    if (auto done = co_await run_stage(stages.client, context); !done) co_return done;
    log_phase_time(phase, "client");
    sync.mods_backed_up.store(false);

    if (stages.version_check) {
        // The job keeps its own copies: it may outlive a run that is dropped meanwhile.
        auto check = [check = stages.version_check, session = context.session] {
            return check(*session);
        };
        auto answer = co_await zm_rt::spawn_blocking(std::move(check));
        context.version_changed = answer && *answer;
    }
    if (context.version_changed && stages.version_change) co_await stages.version_change(context);
    if (sync.cancel.is_cancelled()) co_return std::unexpected(SyncError::cancelled());
    log_phase_time(phase, "version-change");

    if (!serial && stages.start_background_planning) stages.start_background_planning(context);

    if (auto done = co_await run_stage(stages.libraries, context); !done) co_return done;
    log_phase_time(phase, "libraries");
    if (auto done = co_await run_stage(stages.natives, context); !done) co_return done;
    log_phase_time(phase, "natives");
    if (auto done = co_await run_stage(stages.assets, context); !done) co_return done;
    log_phase_time(phase, "assets");

    if (stages.foreign_mods) {
        auto cleanup = [cleanup = stages.foreign_mods, session = context.session] {
            cleanup(*session);
        };
        (void)co_await zm_rt::spawn_blocking(std::move(cleanup));
    }
    log_phase_time(phase, "foreign-mods");

    if (auto done = co_await run_stage(stages.overrides, context); !done) co_return done;
    log_phase_time(phase, "overrides");

    auto reconciled = co_await std::move(addons);
    if (!reconciled) {
        if (!reconciled.error().list_unavailable) {
            co_return std::unexpected(SyncError::other(std::move(reconciled.error().text)));
        }
        zm_log::info("[IPC] Addon reconcile skipped (list unavailable): {}",
                     reconciled.error().text);
    }
    log_phase_time(phase, "addons");

    if (auto done = co_await run_stage(stages.java, context); !done) co_return done;
    log_phase_time(phase, "java");

    const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - run_started);
    zm_log::info("[Perf] sync total: {} ms", total.count());
    co_return Outcome{};
}

bool serial_mode_from(const char* value) {
    return value != nullptr && std::string_view(value) == "1";
}

bool serial_mode_enabled() {
    return serial_mode_from(std::getenv("ZM_SYNC_SERIAL"));
}

void log_phase_time(PhaseClock& phase, std::string_view label) {
    const auto now = std::chrono::steady_clock::now();
    if (zm_log::enabled(zm_log::Level::Info)) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - phase);
        zm_log::info("[Perf] sync {}: {} ms", label, elapsed.count());
    }
    phase = std::chrono::steady_clock::now();
}

}  // namespace zm_sync::pipeline
