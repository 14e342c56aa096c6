// The shell's side of the play panel's shortcut buttons: what the mods folder,
// settings and add-ons buttons start.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "views/play.h"
#include "zm_ui/app_context.h"
#include "zm_ui/sounds.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/state/settings.h"

namespace zm_ui::views::play {

using state::overlay::ModalKind;

void open_mods_folder(AppContext& app) {
    sound::play(app.sounds(), sound::SoundKind::Click);
    std::optional<std::string> folder;
    // An empty game_dir is passed on as no value, not as an empty path; the same happens when
    // there is no settings store.
    if (const auto* settings = app.stores().settings.data()) {
        if (!settings->saved().game_dir.empty()) folder = settings->saved().game_dir;
    }
    auto backend = app.stores().backend;
    if (!backend) return;
    // The lambda captures nothing on purpose. It is a temporary, and captures would die with it
    // while the coroutine is suspended, whereas parameters live in the coroutine frame. The shared
    // pointer passed this way also keeps the backend alive during the wait.
    app.detach([](AppContext& ctx, std::shared_ptr<zm_core::LauncherBackend> core,
                  std::optional<std::string> dir) -> Task<> {
        const zm_core::FolderResult result =
            co_await ctx.wait(core->open_mods_folder(std::move(dir)));
        if (result.ok) co_return;
        // The path is copied before the box appears, so its message about the clipboard is already
        // true when it is read.
        ctx.platform().set_clipboard_text(result.failure);
        ctx.platform().show_message_box(
            {"Не удалось открыть папку",
             "Не удалось открыть папку в файловом менеджере.\n\nПуть скопирован в буфер обмена:\n" +
                 result.failure,
             false},
            [] {});
    }(app, std::move(backend), std::move(folder)));
}

void open_settings(AppContext& app) {
    sound::play(app.sounds(), sound::SoundKind::Click);
    auto scope = app.update();
    // Editing begins before the overlay opens, so the settings window has its edit state from the
    // start.
    if (auto* settings = app.stores().settings.data()) settings->begin_edit();
    if (auto* overlay = app.stores().overlay.data()) overlay->open(ModalKind::Settings);
}

void open_addons(AppContext& app) {
    sound::play(app.sounds(), sound::SoundKind::Click);
    auto scope = app.update();
    if (auto* addons = app.stores().addons.data()) addons->load();
    if (auto* overlay = app.stores().overlay.data()) overlay->open(ModalKind::Addons);
}

}  // namespace zm_ui::views::play
