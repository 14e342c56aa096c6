#pragma once

#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "views/view_deps.h"
#include "zm_core/backend.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/overlay.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::modals::uninstall {

// Told the error of a failed uninstall (on the interface thread).
using FailureFn = std::function<void(const zm_core::CommandError&)>;

struct UninstallModalDeps {
    QPointer<state::overlay::OverlayStore> overlay;
    views::PlaySound play_sound;
    // Starts the core's uninstall; `failed` runs only when it fails.
    std::function<void(zm_core::UninstallMode, FailureFn failed)> run;
};

// The shell's side: the core removes the launcher and ends the process; a
// failure is logged, unlocks the dialog, and is reported to `failed`.
void run_uninstall(AppContext& app, zm_core::UninstallMode mode, FailureFn failed);

// The status line after a failure: "Ошибка: " with the display text, else the
// message, else "не удалось удалить".
std::string failure_status(const zm_core::CommandError& error);

// Removes the launcher, with or without the settings and sign-in. While the
// core works the dialog is locked: nothing in it reacts and it cannot close.
class UninstallModal : public draw::View {
  public:
    explicit UninstallModal(UninstallModalDeps deps, QObject* parent = nullptr);

    draw::Element render(draw::Canvas& window) override;
    const std::optional<std::string>& status() const { return status_; }

  private:
    void choose(zm_core::UninstallMode mode);
    void close_uninstall();
    void on_overlay_change();

    UninstallModalDeps deps_;
    std::optional<std::string> status_;
    bool was_open_ = false;
};

}  // namespace zm_ui::modals::uninstall
