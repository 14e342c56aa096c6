#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "callback_request.h"
#include "loopback.h"
#include "zm_auth/service.h"

namespace zm_auth::detail {

// The result pages the browser shows.
std::string success_page();
std::string failure_page(std::string_view error);

inline constexpr std::string_view kStateMismatch =
    "Ошибка безопасности авторизации (несовпадение state)";

// Waits for the redirect, taking requests one at a time in slices of `slice`.
// A code with another state than `expected_state` gets the failure page. Owns
// the listener: it is closed when this returns.
service::CallbackOutcome oauth_callback_server(
    LoopbackListener listener, std::string_view expected_state,
    std::chrono::steady_clock::duration timeout, std::shared_ptr<std::atomic<bool>> cancel_flag,
    std::chrono::milliseconds slice = std::chrono::milliseconds(500));

}  // namespace zm_auth::detail
