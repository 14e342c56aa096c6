#pragma once

#include <cstdint>

namespace zm_ui {
class AppContext;
}

namespace zm_ui::modals::support {

inline constexpr std::uint64_t kCopiedNoticeMs = 5000;

enum class Contact : std::uint8_t { Discord = 0, Telegram = 1 };

// The notice after a contact was copied: what was copied and how to use it.
// The caller has played the click and filled the clipboard.
void show_copied_notice(Contact contact, AppContext& app);

}  // namespace zm_ui::modals::support
