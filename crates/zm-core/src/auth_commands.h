#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "auth_service.h"
#include "event_service.h"
#include "zm_auth/service.h"
#include "zm_auth/types.h"
#include "zm_core/backend.h"
#include "zm_core/command_error.h"
#include "zm_core/types.h"

// The sign-in commands' bodies over the account component.
namespace zm_core {

// The interface's record of a profile (a cape's alias has no place there).
MinecraftProfile to_core_profile(const zm_auth::MinecraftProfile& profile);

// The browser sign-in; SignedIn goes out once the account is stored.
// "Cancelled" is kind 16, every other failure kind 15.
zm_rt::Awaitable<std::expected<MinecraftProfile, CommandError>> sign_in_task(
    std::shared_ptr<const AuthService> auth, std::shared_ptr<EventService> events,
    zm_auth::service::UrlOpener opener);

zm_rt::Awaitable<std::optional<CurrentAccount>> current_account_task(
    std::shared_ptr<const AuthService> auth);

zm_rt::Awaitable<Unit> logout_task(std::shared_ptr<const AuthService> auth, std::string player);

}  // namespace zm_core
