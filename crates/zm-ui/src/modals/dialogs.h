#pragma once

#include <memory>

#include "modals/addons.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/modals/layer.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::modals {

// What the add-ons dialog is handed out of the context.
addons::AddonsModalDeps addons_modal_deps(AppContext& app);

// Makes the dialog of the kind, handing it what it uses out of the application
// context and nothing more: the one place that knows both.
std::unique_ptr<draw::View> make_dialog(ModalKind kind, AppContext& app, draw::Canvas& window);

}  // namespace zm_ui::modals
