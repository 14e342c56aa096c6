#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "zm_auth/auth_service.h"
#include "zm_auth/types.h"
#include "zm_rt/asio.h"

// The token chain: Microsoft token endpoint, Xbox Live, XSTS, the game
// services' login and profile. Every failure is one message text.
namespace zm_auth::chain {

// application/x-www-form-urlencoded bytes of one key or value.
std::string form_encode(std::string_view text);

// The token endpoint's form bodies.
std::string code_grant_form(std::string_view client_id, std::string_view code,
                            std::string_view redirect_uri);
std::string refresh_grant_form(std::string_view client_id, std::string_view refresh_token);

// Error bodies embedded in messages are cut to this many bytes (at a character).
inline constexpr std::size_t kMaxErrorBody = 2048;

// `detailed` asks for the code grant's explanatory texts.
zm_rt::Awaitable<std::expected<MicrosoftTokens, std::string>> request_microsoft_token(
    const AuthService& auth, std::string form, bool detailed);

struct ChainResult {
    std::string access_token;  // the game services'
    Json profile;
};

// Xbox Live, XSTS, login and profile, one after another, with the Microsoft
// access token; the first failure ends it.
zm_rt::Awaitable<std::expected<ChainResult, std::string>> minecraft_login_chain(
    const AuthService& auth, const MicrosoftTokens& tokens);

// The first listed member that is a non-empty string.
std::optional<std::string> first_string_field(const Json& value,
                                              std::initializer_list<std::string_view> names);

}  // namespace zm_auth::chain
