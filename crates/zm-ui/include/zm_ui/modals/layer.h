#pragma once

#include <QPointer>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/overlay.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::modals {

using state::overlay::ModalKind;

inline constexpr std::size_t kModalKinds = static_cast<std::size_t>(ModalKind::Count);

// The kind's name as element ids use it ("settings", "image-viewer", …).
std::string_view kind_name(ModalKind kind);

// Closes one dialog with the clean-up its kind needs: the image viewer forgets
// its picture; the uninstall dialog stays open while an uninstall runs. Plays no
// sound.
void close_modal(AppContext& app, ModalKind kind);

}  // namespace zm_ui::modals

namespace zm_ui::modals::layer {

// Takes an Escape meant for an open dialog before Escape closes that dialog
// (a dropdown inside it closes first); true when it took it.
using DismissHandler = std::function<bool(draw::Canvas& window)>;

// Makes the dialog that lives in a kind's place.
using MakeDialog = std::function<std::unique_ptr<draw::View>(ModalKind)>;

// Draws the open dialogs over the main screen, lowest kind first, so a higher
// kind covers a lower one whatever the order of opening. Every dialog exists
// from the start, closed; opening one only adds its kind to the overlay
// store's open set, so a dialog keeps its state between openings. With nothing
// open the layer is an empty box that lets every pointer event through.
class ModalLayer : public draw::View {
    Q_OBJECT

  public:
    // Reads only the open set; `make` is asked for every kind's dialog once.
    ModalLayer(QPointer<state::overlay::OverlayStore> overlay, const MakeDialog& make,
               QObject* parent = nullptr);
    ~ModalLayer() override;

    draw::Element render(draw::Canvas& window) override;

    draw::View& dialog(ModalKind kind) const;
    // Puts a dialog in the kind's place (dialogs are created by the layer;
    // this serves dialogs that replace a stand-in, and tests).
    void set_dialog(ModalKind kind, std::unique_ptr<draw::View> dialog);

    // One handler per kind; a new one replaces the old.
    void set_dismiss_handler(ModalKind kind, DismissHandler handler);
    // The kind's handler, or null.
    const DismissHandler* dismiss_handler(ModalKind kind) const;

  private:
    QPointer<state::overlay::OverlayStore> overlay_;
    std::array<std::unique_ptr<draw::View>, kModalKinds> dialogs_;
    std::array<DismissHandler, kModalKinds> dismiss_handlers_;
};

}  // namespace zm_ui::modals::layer
