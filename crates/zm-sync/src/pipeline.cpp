/*
 * Runs one sync of the game files as a fixed sequence of stages, each started only when the one
 * before has ended. run_stages drives it: it fills a StageContext, fetches the manifest, awaits
 * the stages held in a SyncStages table and returns at the first error that counts. Unless the run
 * is serial, prefetch tasks and planning tasks go on in the background, and the context carries
 * their handles to the stages that use them. The session is shared by the run, its tasks and the
 * jobs on the blocking pool, so each holds its own shared_ptr.
 */
#include "zm_sync/pipeline.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>

#include "client.h"
#include "foreign_mods.h"
#include "integrity.h"
#include "java.h"
#include "version_change.h"
#include "zm_hash/cache.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_rt/blocking.h"
#include "zm_rt/parallel.h"
#include "zm_rt/task.h"

namespace zm_sync::pipeline {

namespace {

using Outcome = std::expected<void, SyncError>;

// An empty slot counts as success, so a caller of run_stages may fill in just the stages it wants.
StageResult run_stage(const Stage& stage, StageContext& context) {
    if (!stage) co_return Outcome{};
    co_return co_await stage(context);
}

zm_rt::Awaitable<std::expected<void, AddonStepFailure>> nothing_to_reconcile() {
    co_return std::expected<void, AddonStepFailure>{};
}

}  // namespace

// An awaitable can be awaited once, so each call makes a new one; do not keep one and pass it to
// two runs.
AddonStep no_addon_step() {
    return nothing_to_reconcile();
}

SyncStages default_stages() {
    SyncStages stages;
    // This lambda is a coroutine but captures nothing, so its frame depends only on the context,
    // which run_stages keeps alive while it awaits the stage.
    stages.integrity = [](StageContext& context) -> StageResult {
        auto manifest = co_await context.session->manifest();
        if (!manifest) co_return std::unexpected(std::move(manifest.error()));
        co_return co_await integrity::run_scheduled_check(context.session, std::move(*manifest));
    };
    stages.client = [](StageContext& context) { return client::sync_client(context.session); };
    // A plain function, not a coroutine: run_stages calls it on the blocking pool, so it may wait
    // on the disk.
    stages.version_check = [](const SyncSession& session) {
        return version_change::detect_version_change(session.data_dir);
    };
    stages.version_change = [](StageContext& context) {
        return version_change::apply_version_change(context.session);
    };
    // std::exchange takes the plan out and leaves the optional empty; a bare move would leave it
    // engaged with a moved-from handle. The stage gets nullopt when no plan was started, as in a
    // serial run.
    stages.libraries = [](StageContext& context) {
        return libraries::sync_libraries(context.session,
                                         std::exchange(context.libraries_plan, std::nullopt));
    };
    stages.natives = [](StageContext& context) {
        return natives::sync_natives(context.session,
                                     std::exchange(context.natives_plan, std::nullopt));
    };
    stages.assets = [](StageContext& context) {
        return assets::sync_assets(context.session,
                                   std::exchange(context.assets_plan, std::nullopt));
    };
    stages.foreign_mods = [](const SyncSession& session) {
        foreign_mods::remove_foreign_mods_blocking(session.data_dir, session.game_dir,
                                                   session.progress, session.now_ms());
    };
    stages.overrides = [](StageContext& context) {
        return overrides::sync_overrides(context.session, context.version_changed,
                                         std::exchange(context.overrides_plan, std::nullopt));
    };
    stages.java = [](StageContext& context) {
        return java::sync_java(context.session, context.java_ready, context.installed_at);
    };
    stages.start_prefetch = start_prefetch;
    stages.start_background_planning = start_background_planning;
    return stages;
}

// The result is dropped on purpose: the fetch is made for what the session keeps of it. An error
// here does not end the run, since no one reads it.
zm_rt::Awaitable<void> prefetch_client_task(std::shared_ptr<SyncSession> session) {
    (void)co_await session->client_file();
}

zm_rt::Awaitable<void> prefetch_libraries_task(std::shared_ptr<SyncSession> session) {
    (void)co_await session->libraries();
}

zm_rt::Awaitable<void> prefetch_assets_task(std::shared_ptr<SyncSession> session) {
    (void)co_await session->asset_index();
}

// Each task is given its own shared_ptr to the session, so it does not depend on the run's copy.
// The handles are kept in the context.
void start_prefetch(StageContext& context) {
    for (auto* task : {prefetch_client_task, prefetch_libraries_task, prefetch_assets_task}) {
        context.prefetch.emplace_back(zm_rt::spawn(context.executor, task(context.session)));
    }
}

zm_rt::Awaitable<std::expected<overrides::OverridesPlan, SyncError>> plan_overrides_task(
    std::shared_ptr<SyncSession> session) {
    co_return co_await overrides::plan_overrides(std::move(session));
}

// Must run after the version-change step, so that the plans are made from the folders as that step
// leaves them. When early overrides are not allowed, overrides_plan stays empty and the overrides
// stage receives nullopt.
void start_background_planning(StageContext& context) {
    const bool early =
        early_overrides_allowed(context.session->data_dir, context.session->game_dir);
    zm_log::info("[Perf] sync planning in background (overrides early: {})", early);
    const auto& ex = context.executor;
    context.libraries_plan.emplace(zm_rt::spawn(ex, libraries::plan_libraries(context.session)));
    context.natives_plan.emplace(zm_rt::spawn(ex, natives::plan_natives(context.session)));
    context.assets_plan.emplace(zm_rt::spawn(ex, assets::plan_assets(context.session)));
    if (early) {
        context.overrides_plan.emplace(zm_rt::spawn(ex, plan_overrides_task(context.session)));
    }
}

bool start_command_missing(const std::filesystem::path& data_dir) {
    return foreign_mods::start_command_missing(data_dir);
}

// Gives paths one spelling for text comparison, without touching the disk: "C:\Games\ZM\" becomes
// "c:/games/zm". The root "/" becomes an empty string. The root locale keeps the lower-casing
// independent of the user's language, where Turkish, for one, maps "I" differently.
std::string normalize_path(const std::filesystem::path& path) {
    std::string text = zm_paths::utf8_lossy(path.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    while (text.ends_with('/')) text.pop_back();
    std::string lower;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return lower;
}

// Overrides may be planned ahead only if the game folder does not overlap the folders that the
// libraries, natives and assets stages work on, and the start command is present.
bool early_overrides_allowed(const std::filesystem::path& data_dir,
                             const std::filesystem::path& game_dir) {
    if (start_command_missing(data_dir)) return false;
    const std::string game = normalize_path(game_dir);
    for (const char* name : {"libraries", "natives", "assets"}) {
        const std::string folder = normalize_path(data_dir / name);
        // The added slash makes the match stop at a folder boundary. With data folder "/d", the
        // game folder "/d/assets/x" overlaps "/d/assets", while "/d/assets2" does not. The last
        // test covers a game folder that contains one of them, such as "/d" itself.
        if (game == folder || game.starts_with(folder + "/") || folder.starts_with(game + "/")) {
            return false;
        }
    }
    return true;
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
    // Prefetch and planning spawn their tasks on this executor, so it has to be set before either
    // starter is called.
    context.executor = zm_rt::detail::task_executor(co_await asio::this_coro::executor);
    // The reference stays valid for the whole run because the context owns a shared_ptr to the
    // session.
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

    // Fetched here even when the integrity slot is empty: without a manifest no stage is run.
    if (auto manifest = co_await sync.manifest(); !manifest) {
        co_return std::unexpected(std::move(manifest.error()));
    }
    if (auto done = co_await run_stage(stages.integrity, context); !done) co_return done;
    log_phase_time(phase, "manifest+integrity");

    if (auto done = co_await run_stage(stages.client, context); !done) co_return done;
    log_phase_time(phase, "client");
    // Cleared on every run before the version-change and foreign-mods steps, so a value left by an
    // earlier run on the same session does not reach them.
    sync.mods_backed_up.store(false);

    if (stages.version_check) {
        // The job keeps its own copies: it may outlive a run that is dropped meanwhile.
        auto check = [check = stages.version_check, session = context.session] {
            return check(*session);
        };
        auto answer = co_await zm_rt::spawn_blocking(std::move(check));
        // A job that failed to give an answer counts as "no change", so the run goes on without
        // the version-change step.
        context.version_changed = answer && *answer;
    }
    if (context.version_changed && stages.version_change) co_await stages.version_change(context);
    // The version-change step hands back no result that is looked at here, so cancellation is
    // checked by hand before more work is started.
    if (sync.cancel.is_cancelled()) co_return std::unexpected(SyncError::cancelled());
    log_phase_time(phase, "version-change");

    if (!serial && stages.start_background_planning) stages.start_background_planning(context);

    if (auto done = co_await run_stage(stages.libraries, context); !done) co_return done;
    log_phase_time(phase, "libraries");
    if (auto done = co_await run_stage(stages.natives, context); !done) co_return done;
    log_phase_time(phase, "natives");
    if (auto done = co_await run_stage(stages.assets, context); !done) co_return done;
    log_phase_time(phase, "assets");

    // The job's outcome is ignored, so a failed cleanup does not end the run. It is still awaited,
    // which keeps it from overlapping the overrides stage.
    if (stages.foreign_mods) {
        auto cleanup = [cleanup = stages.foreign_mods, session = context.session] {
            cleanup(*session);
        };
        (void)co_await zm_rt::spawn_blocking(std::move(cleanup));
    }
    log_phase_time(phase, "foreign-mods");

    if (auto done = co_await run_stage(stages.overrides, context); !done) co_return done;
    log_phase_time(phase, "overrides");

    // Awaited only once the overrides are done; a stage that fails earlier returns before this
    // point.
    auto reconciled = co_await std::move(addons);
    if (!reconciled) {
        // A shut-down during an add-on download ends the run as cancelled, like
        // one during any other stage.
        if (reconciled.error().cancelled) co_return std::unexpected(SyncError::cancelled());
        // Only an unavailable list is tolerated: it is logged and the run continues with java. Any
        // other failure ends the run with its text.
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

// Only the exact text "1" turns serial mode on; an unset variable, "", "true" and "01" all leave
// it off.
bool serial_mode_from(const char* value) {
    return value != nullptr && std::string_view(value) == "1";
}

bool serial_mode_enabled() {
    return serial_mode_from(std::getenv("ZM_SYNC_SERIAL"));
}

// Logs the time since the mark and moves the mark forward, so consecutive calls measure
// consecutive phases: a mark at 1000 ms read at 1250 ms logs 250 ms.
void log_phase_time(PhaseClock& phase, std::string_view label) {
    const auto now = std::chrono::steady_clock::now();
    if (zm_log::enabled(zm_log::Level::Info)) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - phase);
        zm_log::info("[Perf] sync {}: {} ms", label, elapsed.count());
    }
    // The clock is read again so that the time spent logging is not charged to the next phase. The
    // mark moves even when Info logging is off.
    phase = std::chrono::steady_clock::now();
}

}  // namespace zm_sync::pipeline
