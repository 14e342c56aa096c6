#pragma once

#include <string>

namespace zm_ui {

// The project's support contacts, as the deployment gives them.
struct SupportContacts {
    std::string telegram_handle;  // with its leading '@'
    std::string discord_name;
};

// The project's community pages the header opens, as the deployment gives them.
struct CommunityLinks {
    std::string telegram_channel;
    std::string wiki;
    std::string discord_invite;
};

}  // namespace zm_ui
