#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "views/view_deps.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/support_contacts.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::modals::support {

inline constexpr std::uint64_t kCopiedNoticeMs = 5000;

enum class Contact : std::uint8_t { Discord = 0, Telegram = 1 };

// The notice after a contact was copied: what was copied and how to use it.
// The caller has played the click and filled the clipboard.
void show_copied_notice(Contact contact, AppContext& app);

// What the support dialog reads and starts.
struct SupportModalDeps {
    QPointer<state::overlay::OverlayStore> overlay;
    SupportContacts contacts;
    // Puts a text on the system clipboard.
    std::function<void(const std::string&)> copy_text;
    std::function<void(Contact)> show_notice;
    views::PlaySound play_sound;
};

// The contact handle a channel's button copies.
const std::string& contact_handle(const SupportContacts& contacts, Contact contact);

// A channel button's click: the click sound, the handle on the clipboard,
// then the notice. The dialog stays open.
void copy_contact(Contact contact, const SupportModalDeps& deps);

// Whom to ask about launcher problems: one button per channel copies the
// support contact's handle there.
class SupportModal : public draw::View {
    Q_OBJECT

  public:
    explicit SupportModal(SupportModalDeps deps, QObject* parent = nullptr);

    draw::Element render(draw::Canvas& window) override;

  private:
    std::shared_ptr<const SupportModalDeps> deps_;
};

}  // namespace zm_ui::modals::support
