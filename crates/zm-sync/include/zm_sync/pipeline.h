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
#include "zm_sync/libraries.h"
#include "zm_sync/plan_task.h"
#include "zm_sync/session.h"

namespace zm_sync::pipeline {

using session::SyncSession;

// The launch's system-Java detection, which runs beside the first stages. The
// answer is yes when a usable system Java was found; a detection task that
// ended without an answer counts as no.
class JavaReady {
  public:
    static JavaReady known(bool found);
    static JavaReady pending(zm_rt::JoinHandle<bool> detection);

    // Waits for the detection once; later calls repeat its answer.
    zm_rt::Awaitable<bool> wait();

  private:
    std::optional<bool> answer_;
    zm_rt::JoinHandle<bool> detection_;
};

// Why the add-on step did not succeed.
struct AddonStepFailure {
    bool list_unavailable = false;  // the signed add-on list could not be obtained
    std::string text;               // the add-on error's display text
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
    std::optional<PlanTask<assets::AssetsPlan>> assets_plan;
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

// The stages of the product's run; those not built yet are empty slots.
SyncStages default_stages();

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
