#pragma once

#include <string>

namespace zm_ui {

// The project's support contacts, as the deployment gives them.
struct SupportContacts {
    std::string telegram_handle;  // with its leading '@'
    std::string discord_name;
};

}  // namespace zm_ui
