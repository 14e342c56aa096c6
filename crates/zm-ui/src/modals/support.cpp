/*
 * Turns a copied contact into a timed overlay notice, with texts chosen by channel; without an
 * overlay store it does nothing.
 */
#include "modals/support.h"

#include <fmt/format.h>

#include <string>

#include "zm_ui/app_context.h"
#include "zm_ui/texts.h"

namespace zm_ui::modals::support {

void show_copied_notice(Contact contact, AppContext& app) {
    auto* overlay = app.stores().overlay.data();
    if (overlay == nullptr) return;
    const auto& contacts = app.support_contacts();
    std::string title;
    std::string text;
    if (contact == Contact::Telegram) {
        title = fmt::format(fmt::runtime(texts::kCopiedFormat), contacts.telegram_handle);
        text = fmt::format(fmt::runtime(texts::kTelegramHowToFormat), contacts.telegram_handle);
    } else {
        // The name stands in the title only: Discord's search takes it pasted.
        title = fmt::format(fmt::runtime(texts::kCopiedFormat), contacts.discord_name);
        text = texts::kDiscordHowTo;
    }
    // Held until the function returns, so that the store change below happens inside the update
    // scope. The texts are ready by then.
    auto scope = app.update();
    overlay->show_notice(std::move(title), std::move(text), kCopiedNoticeMs);
}

}  // namespace zm_ui::modals::support
