/*
 * Runs the actions behind the settings dialog's controls: it closes the dialog, opens logs, the
 * changelog or the uninstall dialog, and picks the Java path or the game folder. Each public
 * function plays the click and then acts at once or detaches a coroutine, so the caller never
 * waits for a chooser, a question or the backend. The coroutines share ownership of the backend
 * but hold the settings store through a QPointer, which turns null if the store is destroyed, so
 * they test it again after waiting and before using it. Picking Java edits only the draft, while
 * the folder commands act through the backend first and update the store once that has succeeded.
 */
#include "modals/settings/commands.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "zm_ui/app_context.h"
#include "zm_ui/modals/layer.h"
#include "zm_ui/sounds.h"
#include "zm_ui/state/changelog.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/state/settings.h"
#include "zm_ui/task.h"

namespace zm_ui::modals::settings {

namespace {

using state::overlay::ModalKind;
using state::settings::SettingsStore;
using Chosen = std::optional<std::string>;

void click(AppContext& app) {
    sound::play(app.sounds(), sound::SoundKind::Click);
}

// Parameters taken by value are copied into the coroutine frame, so the backend outlives the
// caller's own pointer while the folder opens.
Task<> open_logs_folder(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend,
                        LogFolder folder) {
    // Named before the await: a future made by a conditional inside co_await is
    // destroyed twice by GCC 12's coroutine lowering.
    auto opening =
        folder == LogFolder::Launcher ? backend->open_launcher_logs() : backend->open_game_logs();
    const zm_core::FolderResult result = co_await app.wait(std::move(opening));
    if (result.ok) co_return;
    // The same `failure` string goes to the clipboard and to the end of the message, so what the
    // user pastes matches what the box shows.
    app.platform().set_clipboard_text(result.failure);
    platform::MessageBox box;
    box.title = "Не удалось открыть папку";
    box.text =
        "Не удалось открыть папку в файловом менеджере.\n\nПуть скопирован в буфер обмена:\n" +
        result.failure;
    box.critical = false;
    box.warning = true;
    // The callback is empty because nothing follows the message; the coroutine does not wait for
    // it to be dismissed.
    app.platform().show_message_box(std::move(box), [] {});
}

// The native chooser; nothing when cancelled.
CallbackAwaiter<Chosen> choose(AppContext& app, zm_core::FileDialogOptions options) {
    return CallbackAwaiter<Chosen>(
        [&app, options = std::move(options)](CallbackAwaiter<Chosen>::Done done) mutable {
            app.platform().choose_path(options, std::move(done));
        });
}

Task<> pick_java_task(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend,
                      QPointer<SettingsStore> store) {
    zm_core::FileDialogOptions options = co_await app.wait(backend->java_picker_options());
    auto chooser = choose(app, std::move(options));
    const Chosen path = co_await chooser;
    // The dialog closed meanwhile: there is no draft, and the store drops it.
    if (!path || !store) co_return;
    store->set_draft_java_path(*path);
}

// Asks through the confirmation dialog; false on every ending but confirming.
Task<bool> confirmed(AppContext& app, std::string title, std::string text, std::string yes) {
    QPointer<state::overlay::OverlayStore> overlay = app.stores().overlay;
    // Without an overlay store nobody can be asked, and that counts as a refusal, so the callers
    // leave the folder alone.
    if (!overlay) co_return false;
    auto answer = overlay->confirm(std::move(title), std::move(text), std::move(yes), "Отмена");
    const bool result = co_await app.wait(std::move(answer));
    co_return result;
}

// Puts the prefix before the error's own text, or before `fallback` when it has none: a folder
// change without a text reads "Ошибка: Не удалось изменить папку".
std::string error_text(const zm_core::CommandError& error, const char* fallback) {
    return "Ошибка: " + state::settings::failure_text(error).value_or(fallback);
}

// Chooses first and confirms second, so cancelling the chooser ends the command without a
// question. Both must succeed before the backend is called.
Task<> change_game_dir_task(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend,
                            QPointer<SettingsStore> store) {
    zm_core::FileDialogOptions options = co_await app.wait(backend->game_dir_picker_options());
    auto chooser = choose(app, std::move(options));
    const Chosen path = co_await chooser;
    if (!path || !store) co_return;
    auto asking = confirmed(app, "Изменить папку игры?",
                            "Старые файлы игры будут удалены. Моды и ресурспаки будут сохранены и "
                            "перенесены в новую папку.",
                            "Изменить");
    const bool yes = co_await std::move(asking);
    if (!yes || !store) co_return;
    // Lives in the coroutine frame until the function ends, so it spans the backend call and is
    // destroyed on the failure return as well as on success.
    SettingsStore::FolderChange running(*store);
    const auto result = co_await app.wait(backend->change_game_dir(*path, true));
    if (!result) {
        state::settings::show_settings_message(
            app, error_text(result.error(), "Не удалось изменить папку"));
        co_return;
    }
    // Reached only after the backend reported success, so a failed move never puts the new path in
    // the store. If the store went away during the wait, the backend's change still stands and
    // only this update is skipped.
    if (store) store->set_game_dir(*path);
}

// No path is needed here, so the confirmation comes first; the rest follows the same order as
// changing the folder.
Task<> reset_game_dir_task(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend,
                           QPointer<SettingsStore> store) {
    auto asking =
        confirmed(app, "Сбросить папку игры?",
                  "Папка будет сброшена к значению по умолчанию. Файлы в текущей папке останутся.",
                  "Сбросить");
    const bool yes = co_await std::move(asking);
    if (!yes || !store) co_return;
    SettingsStore::FolderChange running(*store);
    const auto result = co_await app.wait(backend->reset_game_dir());
    if (!result) {
        // The core kept the folder: the field and the settings stay as they were.
        state::settings::show_settings_message(
            app, error_text(result.error(), "Не удалось сбросить папку"));
        co_return;
    }
    if (store) store->set_game_dir("");
}

}  // namespace

void close_settings(AppContext& app) {
    click(app);
    close_modal(app, ModalKind::Settings);
}

void open_logs(AppContext& app, LogFolder folder) {
    click(app);
    // With no backend the click still sounds and nothing else happens; the other backend commands
    // below behave the same way.
    if (auto backend = app.stores().backend) app.detach(open_logs_folder(app, backend, folder));
}

void open_changelog_from_settings(AppContext& app) {
    click(app);
    // Closing does not depend on the changelog store: if that is null, the dialog still closes and
    // nothing is loaded.
    close_modal(app, ModalKind::Settings);
    if (auto* changelog = app.stores().changelog.data()) app.detach(changelog->load_current());
}

void open_uninstall(AppContext& app) {
    click(app);
    // Only inserts the kind: a running uninstall must stay locked.
    if (auto* overlay = app.stores().overlay.data()) overlay->open(ModalKind::Uninstall);
}

void pick_java(AppContext& app) {
    click(app);
    if (auto backend = app.stores().backend)
        app.detach(pick_java_task(app, backend, app.stores().settings));
}

void change_game_dir(AppContext& app) {
    click(app);
    if (auto backend = app.stores().backend)
        app.detach(change_game_dir_task(app, backend, app.stores().settings));
}

void reset_game_dir(AppContext& app) {
    click(app);
    if (auto backend = app.stores().backend)
        app.detach(reset_game_dir_task(app, backend, app.stores().settings));
}

}  // namespace zm_ui::modals::settings
