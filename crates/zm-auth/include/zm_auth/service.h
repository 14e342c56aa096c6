#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "zm_auth/auth_service.h"
#include "zm_auth/types.h"
#include "zm_rt/asio.h"

// The account operations: interactive sign-in, refresh before expiry, the
// current account and logout.
namespace zm_auth::service {

// Opens the authorisation page; fails with the system error's text.
using UrlOpener = std::function<std::expected<void, std::string>(const std::string& url)>;

// The system browser, or the program BROWSER names.
std::expected<void, std::string> open_authorize_url(const std::string& url);

// What the wait on the loopback listener ends with.
struct CallbackOutcome {
    struct Code {
        std::string code;
        std::string state;
    };
    struct ProviderError {
        std::string error;
    };
    struct Failed {
        std::string message;
    };
    std::variant<Code, ProviderError, Failed> value;
};

// The whole browser sign-in: listener, authorisation page, redirect, state
// check, code exchange, token chain and store write. The profile JSON, or the
// failure's message ("Cancelled" when cancel_flag was raised).
zm_rt::Awaitable<std::expected<Json, std::string>> authenticate(
    std::shared_ptr<const AuthService> auth, UrlOpener opener);

// The player's stored game access token and profile, refreshed and saved first
// when the Microsoft token expires within five minutes. Nothing when the player
// has no entry or a due refresh cannot be done. The launch calls it before
// asking for a launch token.
zm_rt::Awaitable<std::optional<MinecraftSession>> refresh_if_expiring(
    std::shared_ptr<const AuthService> auth, std::string name);

// The first stored player, in store order, whose session can be had.
zm_rt::Awaitable<std::optional<std::pair<std::string, MinecraftProfile>>> current_account(
    std::shared_ptr<const AuthService> auth);

// Removes the player's entry; never fails (a failed write is logged).
zm_rt::Awaitable<void> logout(std::shared_ptr<const AuthService> auth, std::string name);

MinecraftProfile parse_minecraft_profile(const Json& profile);

inline constexpr std::int64_t kRefreshMarginMs = 300000;

}  // namespace zm_auth::service
