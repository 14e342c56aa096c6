/*
 * Signs a player in through the browser, renews stored tokens before they expire, and looks up or
 * removes accounts. A sign-in goes from the secret store's password to a loopback listener, the
 * authorize page and the returned code, which is then exchanged for tokens and saved. Work that
 * rewrites the account store holds refresh_lock from start to end, so that two operations cannot
 * undo each other's changes or spend the same refresh token. Finding the current account takes no
 * lock of its own and relies on the refresh it calls for each candidate.
 */
#include "zm_auth/service.h"

#include <cmath>
#include <limits>

#include "oauth_callback.h"
#include "random.h"
#include "zm_auth/chain.h"
#include "zm_auth/store.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_platform/open.h"
#include "zm_rt/blocking.h"

namespace zm_auth {

// A clock set in now_ms takes precedence, and with it decides when a refresh is due.
std::uint64_t AuthService::now() const {
    return now_ms ? now_ms() : store::now_millis();
}

namespace service {

namespace {

// A provider's text for a log line: control characters cannot forge lines.
std::string escape_controls(std::string_view text) {
    std::string out;
    for (char b : text) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative and count as
        // control characters. As it is, UTF-8 text passes unchanged.
        const auto c = static_cast<unsigned char>(b);
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            zm_paths::append_lower_hex(out, c);
        } else {
            out += b;
        }
    }
    return out;
}

// A missing key, a value of another type and a parent that is no object all read as an empty
// string, so callers need no checks of their own.
std::string string_of(const Json& value, const char* name) {
    if (!value.is_object()) return {};
    auto it = value.find(name);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

MinecraftSession session_of(const Json& entry) {
    MinecraftSession session;
    session.access_token = string_of(entry, "minecraftAccessToken");
    if (entry.is_object()) {
        if (auto it = entry.find("profile"); it != entry.end()) session.profile = *it;
    }
    return session;
}

std::int64_t saturating_i64(double value) {
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // are settled before the cast.
    if (std::isnan(value)) return 0;
    // The bound is 2^63, which a double holds exactly; the largest int64 would be rounded up to
    // it.
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Whether the entry's expiry lies within the margin (or is past).
bool refresh_due(const Json& entry, std::uint64_t now) {
    // An entry without a numeric expiry is not refreshed and gets used as it stands.
    if (!entry.is_object()) return false;
    auto it = entry.find("expiresAt");
    if (it == entry.end() || !it->is_number()) return false;
    std::int64_t expires = 0;
    // is_number_integer holds for unsigned numbers too, so they are singled out first. Values
    // above the int64 range are clamped, as a plain cast would make them negative and thus
    // expired.
    if (it->is_number_integer() && it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        expires = u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                      ? std::numeric_limits<std::int64_t>::max()
                      : static_cast<std::int64_t>(u);
    } else if (it->is_number_integer()) {
        expires = it->get<std::int64_t>();
    } else {
        expires = saturating_i64(it->get<double>());
    }
    // Zero means that no expiry is known. A negative value goes on to the next test and is due.
    if (expires == 0) return false;
    // expires - margin < now, without overflow: the clock never reads below 0.
    if (expires < kRefreshMarginMs) return true;
    // The difference cannot be negative here, so the cast keeps its value. With a margin of 100
    // and an expiry of 1000, say, a refresh is due at 901 but not yet at 900.
    return static_cast<std::uint64_t>(expires - kRefreshMarginMs) < now;
}

zm_rt::Awaitable<std::expected<Json, std::string>> exchange_and_store(
    std::shared_ptr<const AuthService> auth, std::string code, std::uint16_t port) {
    // Held across the network calls until the coroutine ends, so no refresh or logout works on the
    // store in between.
    auto guard = co_await auth->refresh_lock->lock();
    // OAuth requires the same redirect address here as in the authorize request, so this has to
    // match the encoded redirect_uri in authenticate, port included.
    const std::string redirect = "http://localhost:" + std::to_string(port);
    // Arguments are named before the await: g++ 12 mishandles temporaries there.
    std::string form = chain::code_grant_form(auth->settings.client_id, code, redirect);
    auto tokens = co_await chain::request_microsoft_token(*auth, std::move(form), true);
    if (!tokens) co_return std::unexpected(tokens.error());
    auto game = co_await chain::minecraft_login_chain(*auth, *tokens);
    if (!game) co_return std::unexpected(game.error());
    const std::string name = string_of(game->profile, "name");
    Json entry = store::build_auth_entry(*tokens, game->access_token, game->profile, auth->now());
    if (auto saved = store::save_user_auth(*auth, name, std::move(entry)); !saved) {
        co_return std::unexpected(saved.error());
    }
    zm_log::info("[MicrosoftAuth] Token exchange result: true OK");
    co_return std::move(game->profile);
}

}  // namespace

std::expected<void, std::string> open_authorize_url(const std::string& url) {
    auto opened = zm_platform::open::open_url(url);
    // Gives the error as text, the form in which authenticate passes an opener's failure on.
    if (!opened) return std::unexpected(opened.error().text());
    return {};
}

zm_rt::Awaitable<std::expected<Json, std::string>> authenticate(
    std::shared_ptr<const AuthService> auth, UrlOpener opener) {
    zm_log::info("[MicrosoftAuth] authenticate() called");
    // Clears what an earlier cancel left behind; a cancel counts only if it comes after this.
    auth->cancel_flag->store(false);
    // Tokens are never stored in the clear: without the keychain there is no
    // point in sending the player through the browser.
    if (auto password = auth->safe_storage->cached_password(); !password) {
        co_return std::unexpected(password.error());
    }
    // Bound before the URL is built, because the port is part of it. A browser that connects
    // before the wait begins is held in the listen backlog.
    auto listener = detail::LoopbackListener::bind();
    if (!listener) co_return std::unexpected(listener.error());
    const std::uint16_t port = listener->port();
    auto random = detail::random_bytes(16);
    if (!random) co_return std::unexpected(random.error());
    // 16 random bytes become 32 hex digits, which can go into the URL without escaping. They tie
    // the redirect to this one attempt.
    const std::string state = zm_paths::lower_hex(*random);

    const std::string url =
        "https://" + auth->settings.login_host +
        "/oauth20_authorize.srf?client_id=" + auth->settings.client_id +
        "&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%3A" + std::to_string(port) +
        "&scope=XboxLive.signin+offline_access&state=" + state + "&prompt=select_account";
    // Returning here also closes the listener through its destructor.
    if (auto opened = opener(url); !opened) co_return std::unexpected(opened.error());

    // The lambda owns the listener and its own copy of the state, to which the callback server
    // only gets a view. It moves the listener out, hence mutable, and so can run just once.
    auto wait = [listener = std::move(*listener), state, timeout = auth->callback_timeout,
                 cancel = auth->cancel_flag]() mutable {
        return detail::oauth_callback_server(std::move(listener), state, timeout, cancel);
    };
    // The callback server blocks in poll, which would hold up other coroutines if it ran here.
    auto outcome = co_await zm_rt::spawn_blocking(std::move(wait));
    // An error at this level comes from running the task; what the callback server reports as
    // failed is inside the value.
    if (!outcome) co_return std::unexpected(outcome.error().display());
    if (auto* failed = std::get_if<CallbackOutcome::Failed>(&outcome->value)) {
        co_return std::unexpected(failed->message);
    }
    if (auto* provider = std::get_if<CallbackOutcome::ProviderError>(&outcome->value)) {
        zm_log::error("[MicrosoftAuth] OAuth error: {}", escape_controls(provider->error));
        // Only the log line is escaped; the caller gets the provider's text as it came.
        co_return std::unexpected(provider->error);
    }
    // The callback server produces three kinds of outcome and two have returned above, so this get
    // cannot throw.
    auto& code = std::get<CallbackOutcome::Code>(outcome->value);
    // Compared before the exchange, so a code that came with a foreign state is not sent on.
    if (code.state != state) {
        zm_log::error("[MicrosoftAuth] OAuth state mismatch — возможная CSRF-атака, отклоняем");
        co_return std::unexpected(std::string(detail::kStateMismatch));
    }
    co_return co_await exchange_and_store(auth, std::move(code.code), port);
}

zm_rt::Awaitable<std::optional<MinecraftSession>> refresh_if_expiring(
    std::shared_ptr<const AuthService> auth, std::string name) {
    // Taken before the store is read: a caller that waited for another refresh then sees the new
    // entry, finds nothing due and does not spend the old refresh token.
    auto guard = co_await auth->refresh_lock->lock();
    Json store = store::read_auth_store(auth->store_path, *auth->safe_storage, store::Migrate::Yes);
    auto it = store.find(name);
    if (it == store.end()) co_return std::nullopt;
    // refresh_token below is an iterator into this copy, which therefore has to live until the
    // form is built.
    const Json entry = *it;
    // An entry that is not due is returned from the store without any network call.
    if (!refresh_due(entry, auth->now())) co_return session_of(entry);

    auto refresh_token = entry.find("microsoftRefreshToken");
    if (refresh_token == entry.end() || !refresh_token->is_string()) co_return std::nullopt;
    // Failures are logged and come back as no session, so callers cannot tell them from an unknown
    // name.
    auto fail = [](const std::string& message) {
        zm_log::warn("[MicrosoftAuth] Token refresh failed: {}", message);
        return std::optional<MinecraftSession>();
    };
    // A refresh whose tokens could not be stored would spend the refresh token.
    if (auto password = auth->safe_storage->cached_password(); !password) {
        co_return fail(password.error());
    }
    std::string form = chain::refresh_grant_form(auth->settings.client_id,
                                                 refresh_token->get_ref<const std::string&>());
    auto tokens = co_await chain::request_microsoft_token(*auth, std::move(form), false);
    if (!tokens) co_return fail(tokens.error());
    auto game = co_await chain::minecraft_login_chain(*auth, *tokens);
    if (!game) co_return fail(game.error());
    Json fresh = store::build_auth_entry(*tokens, game->access_token, game->profile, auth->now());
    // Saved under the name passed in, even if the fresh profile carries another. The entry is not
    // moved in, because the session is built from it below.
    if (auto saved = store::save_user_auth(*auth, name, fresh); !saved) {
        co_return fail(saved.error());
    }
    zm_log::info("[MicrosoftAuth] Tokens refreshed and saved for user: {}", name);
    zm_log::info("[MicrosoftAuth] Token refreshed successfully");
    co_return session_of(fresh);
}

zm_rt::Awaitable<std::optional<std::pair<std::string, MinecraftProfile>>> current_account(
    std::shared_ptr<const AuthService> auth) {
    // Read without the lock: no rewrite here, each refresh takes the lock itself.
    const Json store = store::read_auth_store(auth->store_path, *auth->safe_storage);
    // Only the names are kept from this reading. Each refresh reads the store again under the
    // lock, so an entry that has changed or gone since then is seen as it is now.
    std::vector<std::string> candidates;
    for (auto it = store.begin(); it != store.end(); ++it) {
        if (!it->is_object()) continue;
        auto profile = it->find("profile");
        if (profile != it->end() && !profile->is_null()) candidates.push_back(it.key());
    }
    for (auto& name : candidates) {
        auto session = co_await refresh_if_expiring(auth, name);
        // An account that cannot be refreshed is passed over and the next one tried; the first
        // with a profile wins.
        if (!session || session->profile.is_null()) continue;
        co_return std::make_pair(std::move(name), parse_minecraft_profile(session->profile));
    }
    co_return std::nullopt;
}

zm_rt::Awaitable<void> logout(std::shared_ptr<const AuthService> auth, std::string name) {
    // Waits for a running refresh, which could otherwise write the entry back after its removal.
    auto guard = co_await auth->refresh_lock->lock();
    Json store = store::read_auth_store(auth->store_path, *auth->safe_storage, store::Migrate::Yes);
    // For an unknown name the file is not rewritten.
    if (store.erase(name) == 0) co_return;
    // Only a plain store can have yielded the entry without a password: taking
    // the entry out of it leaves no token on disk that was not there before.
    auto written = store::write_auth_store(auth->store_path, store, *auth->safe_storage,
                                           store::PlainWrite::Allow);
    // The caller gets no result, so the log is the only place where a failed write shows.
    if (!written) {
        zm_log::error("[MicrosoftAuth] Error logging out user: {}", written.error());
    } else {
        zm_log::info("[MicrosoftAuth] User logged out: {}", name);
    }
}

// Does not fail: missing or mistyped fields come out as empty strings, and skins or capes that are
// no array as empty lists. An array element that is no object still adds an entry with blank
// fields.
MinecraftProfile parse_minecraft_profile(const Json& profile) {
    MinecraftProfile out;
    out.id = string_of(profile, "id");
    out.name = string_of(profile, "name");
    if (!profile.is_object()) return out;
    if (auto skins = profile.find("skins"); skins != profile.end() && skins->is_array()) {
        for (const auto& skin : *skins) {
            out.skins.push_back(MinecraftSkin{string_of(skin, "id"), string_of(skin, "state"),
                                              string_of(skin, "url"), string_of(skin, "variant")});
        }
    }
    if (auto capes = profile.find("capes"); capes != profile.end() && capes->is_array()) {
        for (const auto& cape : *capes) {
            out.capes.push_back(MinecraftCape{string_of(cape, "id"), string_of(cape, "state"),
                                              string_of(cape, "url"), string_of(cape, "alias")});
        }
    }
    return out;
}

}  // namespace service

}  // namespace zm_auth
