#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "skin_service.h"
#include "zm_core/types.h"
#include "zm_rt/asio.h"

namespace zm_core::skin {

// The player's head from a skin URL the caller knows, else from the nickname
// through the vendor's profile and session services. Every failure gives
// nothing; only a refused texture host is logged.
zm_rt::Awaitable<std::optional<SkinHead>> fetch_skin(std::shared_ptr<SkinService> service,
                                                     std::string nickname,
                                                     std::optional<std::string> skin_url);

// 1 to 16 ASCII letters, digits or "_".
bool is_valid_nickname(std::string_view nickname);

}  // namespace zm_core::skin
