#include "zm_sync/progress.h"

#include <cmath>

namespace zm_sync {

SyncProgress SyncProgress::make(std::string_view title, ProgressStage stage, std::uint64_t total) {
    SyncProgress progress;
    progress.title = std::string(title);
    progress.total = total;
    progress.stage = stage;
    return progress;
}

SyncProgress SyncProgress::with_detail(std::string_view text) && {
    detail = std::string(text);
    return std::move(*this);
}

std::string_view default_title(ProgressStage stage) {
    switch (stage) {
        case ProgressStage::Checking:
            return "Проверка файлов";
        case ProgressStage::DownloadingMods:
            return "Скачивание модов";
        case ProgressStage::LoadingResources:
            return "Загрузка ресурсов";
        case ProgressStage::InstallingMods:
            return "Установка модов";
        case ProgressStage::InstallingJava:
            return "Установка Java";
        case ProgressStage::Launching:
            return "Запуск игры";
        case ProgressStage::Failed:
            break;
    }
    return "Ошибка загрузки";
}

double shown_percent(const SyncProgress& progress) {
    if (progress.percent) return *progress.percent;
    if (progress.total == 0) return 0.0;
    // std::round rounds halves away from zero.
    return std::round(static_cast<double>(progress.done) * 100.0 /
                      static_cast<double>(progress.total));
}

}  // namespace zm_sync
