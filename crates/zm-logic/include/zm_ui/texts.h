#pragma once

// The interface's own texts, in one place. Texts that come from the core or
// the launcher's servers are not here (the progress titles the interface tells
// apart are zm_core::progress_titles).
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

// The play button and the progress dialog.
inline constexpr const char* kPlay = "Играть";
inline constexpr const char* kPleaseWait = "Пожалуйста, подождите";
inline constexpr const char* kLaunchingEllipsis = "Запуск...";
inline constexpr const char* kLaunchingGameEllipsis = "Запуск игры...";
inline constexpr const char* kCheckingFilesEllipsis = "Проверка файлов...";
inline constexpr const char* kDownloadingEllipsis = "Скачивание...";
inline constexpr const char* kCancelledLabel = "Отменено";
inline constexpr const char* kInstallingFabricEllipsis = "Установка Fabric...";
inline constexpr const char* kInitialisingEllipsis = "Инициализация...";
inline constexpr const char* kSpeedUnit = " МБ/с";
inline constexpr const char* kRemainingPrefix = "осталось ~";
inline constexpr const char* kSecondsUnit = " сек";
inline constexpr const char* kDownloadCancelled = "Загрузка отменена";
inline constexpr const char* kUnknownLaunchError = "Неизвестная ошибка запуска";

// The memory slider. {} is the machine's memory in GiB, then the advised MB.
inline constexpr const char* kRamWarning =
    "Много для системы с {} ГБ ОЗУ. Рекомендуем не больше {} MB — иначе ОС может закрыть игру.";

// The nickname and the Microsoft account.
inline constexpr const char* kNicknameRule = "Никнейм должен быть 3-16 символов (A-Z, a-z, 0-9, _)";
inline constexpr const char* kNicknameMissing = "Введите никнейм или войдите через Microsoft";
inline constexpr const char* kAuthErrorFormat = "Ошибка авторизации: {}";
inline constexpr const char* kUnknownError = "Неизвестная ошибка";

// The notice when Play waits for add-on installs.
inline constexpr const char* kAddonsBusyTitle = "Идёт загрузка дополнений";
inline constexpr const char* kAddonsBusyText =
    "Дождитесь завершения установки дополнений перед запуском игры";

// The add-ons dialog and its cards; {} is the author.
inline constexpr const char* kAddonsTitle = "Дополнения";
inline constexpr const char* kAddonsSubtitle = "Дополнительные моды для игры";
inline constexpr const char* kAddonsLoading = "Загрузка...";
inline constexpr const char* kAddonsEmpty = "Дополнений пока нет";
inline constexpr const char* kAddonsFailed = "Ошибка загрузки дополнений";
inline constexpr const char* kAddonsOffline =
    "Нет связи с сервером — показаны только установленные дополнения (их можно удалить)";
inline constexpr const char* kAddonAuthorFormat = "by {}";
inline constexpr const char* kAddonInstall = "Скачать";
inline constexpr const char* kAddonRemove = "Удалить";
inline constexpr const char* kAddonInstalledTip = "Установлено — удалить";
inline constexpr const char* kAddonInstallFailed = "Ошибка скачивания";
inline constexpr const char* kAddonRemoveFailed = "Ошибка удаления";

// The version corner; {} is the version.
inline constexpr const char* kLauncherVersionFormat = "Launcher v{}";
inline constexpr const char* kGameVersionFormat = "Fabric {}";

// What the stores show before their loaders have run.
inline constexpr const char* kLauncherVersionPlaceholder = "Launcher v1.0.0";
inline constexpr const char* kGameVersionPlaceholder = "Fabric 1.21.8";
inline constexpr const char* kWhatsNew = "Что нового";

// The footer's slogan, after the project's copyright notice.
inline constexpr const char* kSlogan = "Лучший RolePlay проект в Minecraft";

// The offline banner.
inline constexpr const char* kOfflineTitle = "Оффлайн режим — некоторые функции недоступны";
inline constexpr const char* kOfflineDetails1 =
    "Не удалось установить соединение с серверами Zelmora. Пока подключение отсутствует, часть "
    "функций временно недоступна: при первом запуске игра может не загрузиться, а обновления "
    "лаунчера — не установиться.";
inline constexpr const char* kOfflineDetails2 =
    "Вероятно, на серверах ведутся технические работы. Лаунчер автоматически повторит попытку "
    "подключения — пожалуйста, подождите.";

// The notice after a game crash.
inline constexpr const char* kGameCrashedTitle = "Игра завершилась с ошибкой";

// The notice after a support contact was copied; {} is the handle or name.
inline constexpr const char* kCopiedFormat = "Скопировано: {}";
inline constexpr const char* kTelegramHowToFormat =
    "Откройте Telegram → поиск → вставьте {} → напишите сообщение";
inline constexpr const char* kDiscordHowTo =
    "Откройте Discord → Добавить друга → вставьте имя → добавьте и напишите сообщение";

// The support dialog.
inline constexpr const char* kSupportTitle = "Техническая поддержка";
inline constexpr const char* kSupportHelp =
    "Если вы столкнулись с ошибками или неполадками лаунчера (не запускается, не скачивается или "
    "работает нестабильно), свяжитесь с разработчиком — мы поможем оперативно решить проблему.";

// The changelog dialog.
inline constexpr const char* kWhatsNewInFormat = "Что нового в v{}";
inline constexpr const char* kNoChangelog =
    "Информация об изменениях для текущей версии недоступна.";
inline constexpr const char* kVersionFormat = "v{}";
inline constexpr const char* kMetaSeparator = " · ";

}  // namespace zm_ui::texts
