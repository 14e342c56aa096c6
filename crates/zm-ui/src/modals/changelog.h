#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "draw/colour.h"
#include "views/url_opener.h"
#include "views/view_deps.h"
#include "zm_logic/rich_text.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/scroll.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/changelog.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/state/settings.h"
#include "zm_ui/store.h"
#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::changelog {

// Fetches one listed version's notes and shows them with open_version;
// without a result (or a store) nothing happens.
Task<> load_version_task(AppContext& app, QPointer<ChangelogStore> store,
                         std::shared_ptr<zm_core::LauncherBackend> backend, std::string version);

}  // namespace zm_ui::state::changelog

namespace zm_ui::modals::changelog {

// Blends two colours in premultiplied alpha, so that a transparent end adds no
// colour of its own.
draw::Rgb mix_premultiplied(draw::Rgb a, draw::Rgb b, float t);

// What the changelog dialog reads and starts.
struct ChangelogModalDeps {
    QPointer<state::changelog::ChangelogStore> changelog;
    QPointer<state::overlay::OverlayStore> overlay;
    QPointer<state::settings::SettingsStore> settings;
    UpdateQueue* updates = nullptr;
    views::PlaySound play_sound;
    views::OpenUrl open_url;
    // Fetches one version's notes and shows them (the store keeps the task).
    std::function<void(std::string version)> open_version;
    // The "mods" and "addons" links; each plays its own click.
    views::Command open_mods_folder;
    views::Command open_addons;
};

// The shell's side of the dialog: the version fetch kept as the store's
// pending version task (replacing, and so cancelling, an earlier one).
void open_version_from_list(AppContext& app, std::string version);

// An invisible element that asks for a redraw as soon as layout shows the list
// on `scroll` starting or stopping to overflow (differing from `overflowing`).
// `view` renders it.
draw::Element overflow_watch(std::shared_ptr<draw::ScrollHandle> scroll, bool overflowing,
                             draw::View& view);

// The what's-new dialog: one version's notes, or the list of every version.
class ChangelogModal : public draw::View {
    Q_OBJECT

  public:
    explicit ChangelogModal(ChangelogModalDeps deps, QObject* parent = nullptr);

    draw::Element render(draw::Canvas& window) override;

    const std::shared_ptr<draw::ScrollHandle>& body_scroll() const { return body_scroll_; }
    const std::shared_ptr<draw::ScrollHandle>& versions_scroll() const { return versions_scroll_; }

    void close_changelog();
    void on_prev_click();
    void on_version_click(const std::string& version);
    void on_link(const zm_logic::markdown::LinkTarget& target);

  private:
    void close_without_sound();
    draw::Element notes(draw::Canvas& window);
    draw::Element version_list(draw::Canvas& window);

    ChangelogModalDeps deps_;
    std::shared_ptr<draw::ScrollHandle> body_scroll_ = std::make_shared<draw::ScrollHandle>();
    std::shared_ptr<draw::ScrollHandle> versions_scroll_ = std::make_shared<draw::ScrollHandle>();
    std::uint64_t seen_generation_ = 0;
    bool seen_versions_mode_ = false;
};

}  // namespace zm_ui::modals::changelog
