#pragma once

// The interface's own texts, in one place. Texts that come from the core or
// the launcher's servers are not here.
namespace zm_ui::texts {

// The application and its windows.
inline constexpr const char* kApplicationName = "Zelmora Launcher";
inline constexpr const char* kMainWindowTitle = "Zelmora";

// The menu bar.
inline constexpr const char* kLauncherMenu = "Zelmora Launcher";
inline constexpr const char* kHideApp = "Скрыть Zelmora Launcher";
inline constexpr const char* kQuitApp = "Завершить Zelmora Launcher";
inline constexpr const char* kEditMenu = "Правка";
inline constexpr const char* kUndo = "Отменить";
inline constexpr const char* kRedo = "Повторить";
inline constexpr const char* kCut = "Вырезать";
inline constexpr const char* kCopy = "Копировать";
inline constexpr const char* kPaste = "Вставить";
inline constexpr const char* kSelectAll = "Выбрать все";
inline constexpr const char* kWindowMenu = "Окно";
inline constexpr const char* kMinimize = "Свернуть";

// Qt's macOS application menu in our words; %1 is the application name.
inline constexpr const char* kAppMenuHide = "Скрыть %1";
inline constexpr const char* kAppMenuQuit = "Завершить %1";
inline constexpr const char* kAppMenuHideOthers = "Скрыть остальные";
inline constexpr const char* kAppMenuShowAll = "Показать все";
inline constexpr const char* kAppMenuServices = "Службы";

// The splash window.
inline constexpr const char* kLoading = "Загрузка...";
inline constexpr const char* kCriticalError = "Критическая ошибка. Перезапустите лаунчер.";

// What the stores show before their loaders have run.
inline constexpr const char* kLauncherVersionPlaceholder = "Launcher v1.0.0";
inline constexpr const char* kGameVersionPlaceholder = "Fabric 1.21.8";
inline constexpr const char* kWhatsNew = "Что нового";

}  // namespace zm_ui::texts
