#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zm_rt/task.h"
#include "zm_sync/assets.h"
#include "zm_sync/error.h"
#include "zm_sync/java_ready.h"
#include "zm_sync/libraries.h"
#include "zm_sync/natives.h"
#include "zm_sync/overrides.h"
#include "zm_sync/plan_task.h"
#include "zm_sync/session.h"

namespace zm_sync::pipeline {

using session::SyncSession;

using zm_sync::JavaReady;

// Why the add-on step did not succeed.
struct AddonStepFailure {
    bool list_unavailable = false;  // the signed add-on list could not be obtained
    std::string text;               // the add-on error's display text
    bool cancelled = false;         // a download was stopped by the run's token
};

// The add-on reconcile step, prepared but not started by the launch.
using AddonStep = zm_rt::Awaitable<std::expected<void, AddonStepFailure>>;

// An add-on step with nothing to do.
AddonStep no_addon_step();

// What one run hands from stage to stage. It lives as long as the run; the
// background handles of prefetch and planning join it with those stages.
struct StageContext {
    std::shared_ptr<SyncSession> session;
    bool serial = false;
    bool version_changed = false;  // set by the version check, read by the overrides
    std::string installed_at;      // UTC time text for the Java install record
    JavaReady java_ready;
    // Plans computed in the background; each stage takes its own, and those not
    // taken are aborted when the run ends.
    std::optional<PlanTask<libraries::LibrariesPlan>> libraries_plan;
    std::optional<PlanTask<natives::NativesPlan>> natives_plan;
    std::optional<PlanTask<assets::AssetsPlan>> assets_plan;
    std::optional<PlanTask<overrides::OverridesPlan>> overrides_plan;
    // Metadata fetches warming the session's cells; aborted when the run ends.
    std::vector<BackgroundTask> prefetch;
    // Where background tasks are started: the runtime's own executor.
    zm_rt::Executor executor;
};

using StageResult = zm_rt::Awaitable<std::expected<void, SyncError>>;
using Stage = std::function<StageResult(StageContext&)>;

// The run's stages in their fixed order. A stage's SyncError ends the run
// unchanged. An empty slot is a stage not present: it does nothing, and its
// phase line is still logged.
struct SyncStages {
    // After the manifest has been fetched and verified: the check of every
    // manifest-pinned file when it is due.
    Stage integrity;
    Stage client;
    // Blocking: whether the game version changed. A failed job counts as no change.
    std::function<bool(const SyncSession&)> version_check;
    // Runs only after a version change; never fails the run.
    std::function<zm_rt::Awaitable<void>(StageContext&)> version_change;
    Stage libraries;
    Stage natives;
    Stage assets;
    // Blocking; its outcome does not matter to the run.
    std::function<void(const SyncSession&)> foreign_mods;
    Stage overrides;
    Stage java;
    // Background work that only warms the session's cells (not in serial mode).
    std::function<void(StageContext&)> start_prefetch;
    std::function<void(StageContext&)> start_background_planning;
};

// The stages of the product's run.
SyncStages default_stages();

// The three metadata fetches of the run's start; their results stay in the
// session's cells and are never read here.
zm_rt::Awaitable<void> prefetch_client_task(std::shared_ptr<SyncSession> session);
zm_rt::Awaitable<void> prefetch_libraries_task(std::shared_ptr<SyncSession> session);
zm_rt::Awaitable<void> prefetch_assets_task(std::shared_ptr<SyncSession> session);
void start_prefetch(StageContext& context);

// The overrides plan as a background task.
zm_rt::Awaitable<std::expected<overrides::OverridesPlan, SyncError>> plan_overrides_task(
    std::shared_ptr<SyncSession> session);

// Starts the libraries, natives and assets plans, and the overrides plan when
// early_overrides_allowed; logs the planning line.
void start_background_planning(StageContext& context);

// The overrides may be planned early only once an online start has saved its
// start command, and only when the game directory neither is, lies inside, nor
// holds the data directory's libraries, natives or assets folder (which the
// stages before the overrides rewrite).
bool early_overrides_allowed(const std::filesystem::path& data_dir,
                             const std::filesystem::path& game_dir);

// True when the metadata of <data dir>/.start_command cannot be read.
bool start_command_missing(const std::filesystem::path& data_dir);

// The comparison form of a path: lossy UTF-8, "\" as "/", no trailing "/",
// lower case (full Unicode).
std::string normalize_path(const std::filesystem::path& path);

// One sync run with the product's stages. Awaited on the core's runtime (it
// starts tasks on it).
zm_rt::Awaitable<std::expected<void, SyncError>> sync_game_files(
    std::shared_ptr<SyncSession> session, JavaReady java_ready, std::string installed_at,
    bool serial, AddonStep addons);

// The same run over the given stages.
zm_rt::Awaitable<std::expected<void, SyncError>> run_stages(SyncStages stages,
                                                            std::shared_ptr<SyncSession> session,
                                                            JavaReady java_ready,
                                                            std::string installed_at, bool serial,
                                                            AddonStep addons);

// Serial mode: ZM_SYNC_SERIAL is exactly "1".
bool serial_mode_enabled();
bool serial_mode_from(const char* value);

using PhaseClock = std::chrono::steady_clock::time_point;

// Logs "[Perf] sync {label}: {ms} ms" when INFO is enabled, then restarts the
// phase clock either way.
void log_phase_time(PhaseClock& phase, std::string_view label);

}  // namespace zm_sync::pipeline
