#pragma once

// What the core shows the user, in one place. Refusals of the game-folder rules
// and of the uninstall stay beside the rules they explain.
namespace zm_core::texts {

inline constexpr const char* kUnknownError = "Неизвестная ошибка";
inline constexpr const char* kGameAlreadyRunning = "Игра уже запущена";

// Alerts.
inline constexpr const char* kAsyncErrorTitle = "Асинхронная ошибка";
inline constexpr const char* kCriticalErrorTitle = "Критическая ошибка";
inline constexpr const char* kStartFailed = "Произошла ошибка при запуске лаунчера.";
inline constexpr const char* kUpdateErrorTitle = "Ошибка обновления лаунчера";
inline constexpr const char* kUpdateFailed = "Произошла ошибка при проверке/скачивании обновления.";
// The detail of a start-up alert: the error, then the log file.
inline constexpr const char* kAlertDetailFormat = "{}\n\nЛоги: {}";

// Splash-window lines.
inline constexpr const char* kCheckingConnection = "Проверка соединения с сервером...";
inline constexpr const char* kCheckingVersion = "Проверка версии лаунчера...";
inline constexpr const char* kUpdatesUnavailable = "Проверка обновлений недоступна";
inline constexpr const char* kUpdateCheckFailed =
    "Ошибка проверки обновлений. Продолжение запуска...";

// File dialogs.
inline constexpr const char* kPickJava = "Выберите java.exe";
inline constexpr const char* kPickGameDir = "Выберите папку для игры";

}  // namespace zm_core::texts
