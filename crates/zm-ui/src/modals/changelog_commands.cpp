// The shell's side of the changelog dialog: fetching a listed version's notes.

#include <QPointer>
#include <memory>
#include <string>
#include <utility>

#include "modals/changelog.h"
#include "zm_ui/app_context.h"
#include "zm_ui/task.h"

namespace zm_ui::state::changelog {

// Fetches one version's notes and shows them; nothing happens without a result.
Task<> load_version_task(AppContext& app, QPointer<ChangelogStore> store,
                         std::shared_ptr<zm_core::LauncherBackend> backend, std::string version) {
    auto record = co_await app.wait(backend->changelog_for_version(std::move(version)));
    if (!record || !store) co_return;
    store->open_version(std::move(*record));
}

}  // namespace zm_ui::state::changelog

namespace zm_ui::modals::changelog {

void open_version_from_list(AppContext& app, std::string version) {
    auto* store = app.stores().changelog.data();
    auto backend = app.stores().backend;
    if (!store || !backend) return;
    auto scope = app.update();
    store->set_version_task(
        state::changelog::load_version_task(app, QPointer<state::changelog::ChangelogStore>(store),
                                            std::move(backend), std::move(version)));
}

}  // namespace zm_ui::modals::changelog
