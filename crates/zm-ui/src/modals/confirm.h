#pragma once

#include <QPointer>

#include "views/view_deps.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/overlay.h"

namespace zm_ui::modals::confirm {

// The yes-or-no question a task asks through OverlayStore::confirm: a heading
// with the request's title and text and two buttons. Only the confirm button
// answers true; the cancel button and a click on the backdrop answer false.
// Everything shown comes from the pending request (empty texts without one).
class ConfirmDialog : public draw::View {
    Q_OBJECT

  public:
    static constexpr float kCardWidth = 440.0f;

    ConfirmDialog(QPointer<state::overlay::OverlayStore> overlay, views::PlaySound play_sound,
                  QObject* parent = nullptr);

    draw::Element render(draw::Canvas& window) override;

  private:
    QPointer<state::overlay::OverlayStore> overlay_;
    views::PlaySound play_sound_;
};

// The dialog's buttons: a click sound, then the answer to the pending request
// (without one, only the dialog closes).
void answer_confirm(state::overlay::OverlayStore* overlay, const views::PlaySound& play_sound,
                    bool answer);

}  // namespace zm_ui::modals::confirm
