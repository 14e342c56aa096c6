/*
 * Turns a sync report into the launch event the interface receives, and emits it. The stage alone
 * decides the status line, the phase and the flags, while the report supplies the texts, speed and
 * remaining time.
 */
#include "launch/progress.h"

namespace zm_core::launch {

namespace {

constexpr const char* kPleaseWait = "Пожалуйста, подождите";
constexpr const char* kGameStarting = "Игра запускается...";
constexpr const char* kLoadCancelled = "Загрузка отменена";

LaunchPhase phase_of(zm_sync::ProgressStage stage) {
    using zm_sync::ProgressStage;
    switch (stage) {
        case ProgressStage::Checking:
            return LaunchPhase::Checking;
        case ProgressStage::DownloadingMods:
            return LaunchPhase::DownloadingMods;
        case ProgressStage::LoadingResources:
            return LaunchPhase::LoadingResources;
        case ProgressStage::InstallingMods:
            return LaunchPhase::InstallingMods;
        case ProgressStage::InstallingJava:
            return LaunchPhase::InstallingJava;
        case ProgressStage::Launching:
            return LaunchPhase::Launching;
        case ProgressStage::Failed:
            // Leaves the switch to share the final return, which also catches a value outside the
            // enumerators. Without a default label the compiler can still warn about a stage that
            // was added but not handled.
            break;
    }
    return LaunchPhase::Failed;
}

}  // namespace

event::LaunchProgress launch_progress_of(zm_sync::SyncProgress progress) {
    using zm_sync::ProgressStage;
    const ProgressStage stage = progress.stage;
    event::LaunchProgress out;
    // The report's two texts trade places: a title "Получение параметров" with the detail
    // "Подготовка к запуску..." is sent with the latter as title and the former as detail. Without
    // a detail, the stage's default title is used.
    out.title =
        progress.detail ? std::move(*progress.detail) : std::string(zm_sync::default_title(stage));
    out.status = stage == ProgressStage::Launching ? kGameStarting
                 : stage == ProgressStage::Failed  ? kLoadCancelled
                                                   : kPleaseWait;
    const double percent =
        stage == ProgressStage::Launching ? 100.0 : zm_sync::shown_percent(progress);
    out.percent = percent;
    out.percent_again = percent;
    out.speed = progress.speed.value_or(0.0);
    out.remaining = progress.eta;
    // A range test on the enum's order, so moving or inserting stages there changes which ones
    // count as a transfer.
    out.transfer =
        stage >= ProgressStage::DownloadingMods && stage <= ProgressStage::InstallingJava;
    out.launching = stage == ProgressStage::Launching;
    out.phase = phase_of(stage);
    out.detail = std::move(progress.title);
    return out;
}

void emit_progress(EventService& events, zm_sync::SyncProgress progress) {
    events.emit(launch_progress_of(std::move(progress)));
}

}  // namespace zm_core::launch
