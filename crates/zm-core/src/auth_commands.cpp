/*
 * Carries out sign-in, account lookup and log-out by awaiting the account component and turning
 * its results into the core's own records. Sign-in and lookup both pass the profile through
 * to_core_profile, so callers see one shape. Each task takes the service by shared_ptr, which
 * keeps it alive while the work is suspended.
 */
#include "auth_commands.h"

namespace zm_core {

MinecraftProfile to_core_profile(const zm_auth::MinecraftProfile& profile) {
    MinecraftProfile out;
    out.id = profile.id;
    out.name = profile.name;
    for (const auto& skin : profile.skins) {
        out.skins.push_back(SkinRecord{skin.id, skin.state, skin.url, skin.variant});
    }
    for (const auto& cape : profile.capes) {
        // Capes share SkinRecord with skins; the variant stays empty because none is read from a
        // cape.
        out.capes.push_back(SkinRecord{cape.id, cape.state, cape.url, std::nullopt});
    }
    return out;
}

zm_rt::Awaitable<std::expected<MinecraftProfile, CommandError>> sign_in_task(
    std::shared_ptr<const AuthService> auth, std::shared_ptr<EventService> events,
    zm_auth::service::UrlOpener opener) {
    auto signed_in = co_await zm_auth::service::authenticate(auth, std::move(opener));
    if (!signed_in) {
        // The failure arrives as plain text, so the exact word "Cancelled" is what separates a
        // cancel from a failed sign-in, whose text is passed on.
        if (signed_in.error() == "Cancelled") co_return std::unexpected(CommandError::cancelled());
        co_return std::unexpected(
            CommandError::make(CommandErrorCode::SignInFailed, std::move(signed_in.error())));
    }
    MinecraftProfile profile =
        to_core_profile(zm_auth::service::parse_minecraft_profile(*signed_in));
    events->emit(CoreEvent(event::SignedIn{profile.name, profile}));
    co_return profile;
}

zm_rt::Awaitable<std::optional<CurrentAccount>> current_account_task(
    std::shared_ptr<const AuthService> auth) {
    auto account = co_await zm_auth::service::current_account(std::move(auth));
    if (!account) co_return std::nullopt;
    co_return CurrentAccount{std::move(account->first), to_core_profile(account->second)};
}

zm_rt::Awaitable<Unit> logout_task(std::shared_ptr<const AuthService> auth, std::string player) {
    co_await zm_auth::service::logout(std::move(auth), std::move(player));
    co_return Unit{};
}

}  // namespace zm_core
