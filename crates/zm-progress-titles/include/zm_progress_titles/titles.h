#pragma once

#include <array>
#include <cstddef>

// The titles of launch progress reports. The sync and the core send them; the
// interface recognises them by their exact text, so both sides read them here.
namespace zm_progress_titles {

// The default title of each stage code, shown when a report has no detail.
inline constexpr const char* kCheckingFiles = "Проверка файлов";
inline constexpr const char* kDownloadingMods = "Скачивание модов";
inline constexpr const char* kLoadingResources = "Загрузка ресурсов";
inline constexpr const char* kInstallingMods = "Установка модов";
inline constexpr const char* kInstallingJava = "Установка Java";
inline constexpr const char* kLaunchingGame = "Запуск игры";
inline constexpr const char* kDownloadFailed = "Ошибка загрузки";

// Indexed by the stage code (0 to 6).
inline constexpr std::array<const char*, 7> kStageDefaults = {
    kCheckingFiles,  kDownloadingMods, kLoadingResources, kInstallingMods,
    kInstallingJava, kLaunchingGame,   kDownloadFailed,
};

// Further titles the interface reacts to.
inline constexpr const char* kCheckingMods = "Проверка модов";
inline constexpr const char* kCancelled = "Отменено";
inline constexpr const char* kInstallingFabric = "Установка Fabric";
inline constexpr const char* kInitialising = "Инициализация";
inline constexpr const char* kGameFailed = "Игра завершилась с ошибкой";

// The sync's check steps, sent as their reports' details (so shown as titles).
inline constexpr const char* kCheckingAssets = "Проверка ресурсов...";
inline constexpr const char* kCheckingLibraries = "Проверка библиотек...";
inline constexpr const char* kCheckingJava = "Проверка Java...";

// A title or message holding this word, in any letter case, belongs to a file check.
inline constexpr const char* kCheckWord = "проверка";

}  // namespace zm_progress_titles
