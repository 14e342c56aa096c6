/*
 * Trades a code or refresh token for Microsoft tokens, then turns these into a game access token
 * and profile. The second part makes four HTTPS requests strictly in turn, since each later one
 * needs what the one before returned: the Xbox user token and hash, the XSTS token, the game
 * token, the profile. Each request goes through exchange, then a status check, then read_json, and
 * the first failure ends the run with its message. Refused replies go to token_error or step_error
 * for a readable text, except the profile's, which reports just its status.
 */
#include "zm_auth/chain.h"

#include <chrono>

#include "zm_json/reader.h"
#include "zm_json/writer.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"

namespace zm_auth::chain {

namespace {

using Clock = std::chrono::steady_clock;

// 4 MiB, the most that one reply's body may hold.
constexpr std::size_t kMaxBody = std::size_t{4} << 20;
constexpr const char* kFetchFailed = "fetch failed";

// One answer: its status and its body, or why the body could not be read.
struct Reply {
    int status = 0;
    // Starts as an empty text, which counts as a body that was read.
    std::expected<std::string, std::string> body = std::string();
    bool ok() const { return status >= 200 && status <= 299; }
};

// Sends and reads the whole body under one deadline. A request that cannot be
// sent, or that runs out of time before its head, is "fetch failed".
zm_rt::Awaitable<std::expected<Reply, std::string>> exchange(const AuthService& auth,
                                                             zm_net::http::Request request) {
    // Fixed before the send, so the wait for the head uses up the body's time: with a 10 second
    // timeout and a head after 4, the body has 6 left.
    const auto deadline = Clock::now() + auth.request_timeout;
    auto response = co_await auth.http.send(std::move(request), auth.request_timeout);
    if (!response) co_return std::unexpected(std::string(kFetchFailed));
    Reply reply;
    // Once the head is here, later failures go into the body field instead of ending the call, so
    // the caller still learns the status.
    reply.status = response->status();
    std::string body;
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            reply.body = std::unexpected(std::string("request timed out"));
            break;
        }
        auto chunk = co_await response->next_chunk(left);
        if (!chunk) {
            reply.body = std::unexpected(chunk.error().display());
            break;
        }
        // An empty chunk value marks the end of the body. UTF-8 is repaired only now, because a
        // character may be split between two chunks.
        if (!*chunk) {
            reply.body = zm_paths::utf8_lossy(body);
            break;
        }
        // Compared by subtraction, which cannot wrap because body never grows past kMaxBody. A
        // body of exactly that size is accepted.
        if ((*chunk)->size() > kMaxBody - body.size()) {
            reply.body = std::unexpected(std::string("response body too large"));
            break;
        }
        body += **chunk;
    }
    co_return reply;
}

std::string url_of(const std::string& host, std::string_view path) {
    return "https://" + host + std::string(path);
}

zm_net::http::Request post_json(std::string url, const Json& body, bool want_json) {
    zm_net::http::Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}};
    // libcurl would add "Accept: */*" itself; an empty value keeps it out.
    request.headers.emplace_back("Accept", want_json ? "application/json" : "");
    request.body = zm_json::write_compact(body);
    return request;
}

// A success body as JSON: a read failure is "fetch failed", a parse failure the
// reader's own text.
std::expected<Json, std::string> read_json(const Reply& reply) {
    if (!reply.body) return std::unexpected(std::string(kFetchFailed));
    auto parsed = zm_json::parse_text(*reply.body);
    if (!parsed) return std::unexpected(parsed.error().display());
    return std::move(*parsed).take_json();
}

// At most kMaxErrorBody bytes, never ending inside a UTF-8 sequence.
std::string cut(std::string text) {
    if (text.size() <= kMaxErrorBody) return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
    // cut lies inside a character, so it moves back to the lead byte and the whole character goes.
    std::size_t end = kMaxErrorBody;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// If the refused reply's body could not be read, the reason stands in for it. That sentence is not
// JSON, so the callers fall through to their plain-text message.
std::string error_text(const Reply& reply) {
    if (!reply.body) return "Failed to read error response: " + reply.body.error();
    return *reply.body;
}

// Accepts any JSON value, arrays and bare strings included, so the lookups that follow test for an
// object themselves.
std::optional<Json> parse_error_body(const std::string& text) {
    auto parsed = zm_json::parse_text(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed).take_json();
}

// Set as a script would test it: present and not null, false, 0 or "".
bool is_set(const Json& object, const char* name) {
    if (!object.is_object()) return false;
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0.0;
    if (it->is_string()) return !it->get_ref<const std::string&>().empty();
    // Arrays and objects count as set even when empty, as they do in a script.
    return true;
}

// The fallback covers a missing member and one of another type. An empty string is returned as it
// is, whereas first_string_field skips it.
std::string string_member(const Json& value, const char* name, std::string fallback) {
    if (value.is_object()) {
        auto it = value.find(name);
        if (it != value.end() && it->is_string()) return it->get<std::string>();
    }
    return fallback;
}

// Quotes the provider's description, or the raw body when there is none, below the setup steps.
std::string registration_hint(const Json& body, const std::string& text) {
    const std::string detail = first_string_field(body, {"error_description"}).value_or(text);
    const std::string trace = first_string_field(body, {"trace_id"}).value_or("N/A");
    return "Ошибка: Azure AD все еще требует client_secret.\n"
           "\n"
           "Проверьте в Azure Portal (ПОДОЖДИТЕ 2-3 МИНУТЫ после сохранения!):\n"
           "1. Authentication → \"Allow public client flows\" должно быть ВКЛЮЧЕНО и СОХРАНЕНО\n"
           "2. Manifest → \"allowPublicClient\": true (у вас уже есть)\n"
           "3. Подождите 2-3 минуты после сохранения изменений\n"
           "4. Перезапустите лаунчер\n"
           "\n"
           "Текущая ошибка: " +
           cut(detail) + "\nTrace ID: " + trace;
}

// With detailed false the message holds the status alone, and the provider's text is left out. The
// log line carries just the status in both cases.
std::string token_error(const Reply& reply, bool detailed) {
    const std::string text = error_text(reply);
    zm_log::error("[MicrosoftAuth] Microsoft token error: {}", reply.status);
    const std::string status = std::to_string(reply.status);
    if (!detailed) return "Token refresh failed: " + status;
    if (auto body = parse_error_body(text); body && body->is_object()) {
        const bool invalid_client = string_member(*body, "error", "") == "invalid_client";
        const bool mentions_secret =
            text.find("client_secret") != std::string::npos ||
            string_member(*body, "error_description", "").find("client_secret") !=
                std::string::npos;
        if (invalid_client && mentions_secret) return registration_hint(*body, text);
    }
    return "Ошибка получения Microsoft токена: " + status + " " + cut(text);
}

// "{prefix}: {status}\nДетали: {detail}" for a JSON body, else `plain`.
std::string step_error(const Reply& reply, const std::string& prefix,
                       std::initializer_list<std::string_view> detail_fields, bool xbox_code,
                       bool path_line, const std::string& plain_separator) {
    const std::string text = error_text(reply);
    const std::string head = prefix + ": " + std::to_string(reply.status);
    // A body that is not JSON is quoted after plain_separator, which differs between the steps.
    auto body = parse_error_body(text);
    if (!body) return head + plain_separator + cut(text);
    // Takes the first non-empty field in the order given. JSON with none of them, or that is no
    // object, is quoted raw.
    std::string message =
        head + "\nДетали: " + cut(first_string_field(*body, detail_fields).value_or(text));
    if (path_line) {
        if (auto path = first_string_field(*body, {"path"})) message += "\nПуть: " + cut(*path);
    }
    // is_set is true only for objects, so the lookup by name below is valid. A body with Identity
    // but no XErr still gets the line, with "N/A" as the code.
    if (xbox_code && (is_set(*body, "Identity") || is_set(*body, "XErr"))) {
        auto it = body->find("XErr");
        // Written as JSON because the code may be a number or a string: {"XErr": 5} shows 5.
        const std::string code = it != body->end() && !it->is_null()
                                     ? cut(zm_json::write_compact(*it))
                                     : std::string("N/A");
        message += "\n\nКод ошибки Xbox: " + code;
    }
    return message;
}

}  // namespace

// Encodes byte by byte, so a UTF-8 character becomes several escapes: "a b/é" gives
// "a+b%2F%C3%A9".
std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // The unsigned value keeps the table index c >> 4 within 0 to 15 for bytes above 127.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {

std::string form(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        // After the first pair the text holds at least "=", so an empty text means that no
        // separator is due yet.
        if (!out.empty()) out += '&';
        out += form_encode(key) + "=" + form_encode(value);
    }
    return out;
}

}  // namespace

// No client secret is sent, so the application must be registered as a public client. OAuth
// requires redirect_uri to equal the one used for the authorisation page.
std::string code_grant_form(std::string_view client_id, std::string_view code,
                            std::string_view redirect_uri) {
    return form({{"client_id", client_id},
                 {"code", code},
                 {"grant_type", "authorization_code"},
                 {"redirect_uri", redirect_uri}});
}

// The space between the two scopes is sent as "+". The offline_access scope is what asks for a
// refresh token.
std::string refresh_grant_form(std::string_view client_id, std::string_view refresh_token) {
    return form({{"client_id", client_id},
                 {"refresh_token", refresh_token},
                 {"grant_type", "refresh_token"},
                 {"scope", "XboxLive.signin offline_access"}});
}

std::optional<std::string> first_string_field(const Json& value,
                                              std::initializer_list<std::string_view> names) {
    if (!value.is_object()) return std::nullopt;
    for (auto name : names) {
        auto it = value.find(std::string(name));
        // An empty string does not stop the search: {"Message": "", "message": "x"} gives "x" when
        // both names are listed.
        if (it != value.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            return it->get<std::string>();
        }
    }
    return std::nullopt;
}

// The grant is decided by form_body alone, built by code_grant_form or refresh_grant_form. auth is
// held by reference and must outlive the await.
zm_rt::Awaitable<std::expected<MicrosoftTokens, std::string>> request_microsoft_token(
    const AuthService& auth, std::string form_body, bool detailed) {
    zm_net::http::Request request;
    request.method = "POST";
    request.url = url_of(auth.settings.login_host, "/oauth20_token.srf");
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = std::move(form_body);
    auto reply = co_await exchange(auth, std::move(request));
    if (!reply) co_return std::unexpected(reply.error());
    if (!reply->ok()) co_return std::unexpected(token_error(*reply, detailed));
    auto json = read_json(*reply);
    if (!json) co_return std::unexpected(json.error());
    MicrosoftTokens tokens;
    tokens.access_token = string_member(*json, "access_token", "");
    // Both members are optional: when missing or of another type they stay unset, so the caller
    // can tell that from a real value.
    if (json->is_object()) {
        if (auto it = json->find("refresh_token"); it != json->end() && it->is_string()) {
            tokens.refresh_token = it->get<std::string>();
        }
        if (auto it = json->find("expires_in"); it != json->end() && it->is_number()) {
            tokens.expires_in = it->get<double>();
        }
    }
    co_return tokens;
}

// auth and tokens are held by reference across the awaits, so the caller must keep them alive
// until the result arrives.
zm_rt::Awaitable<std::expected<ChainResult, std::string>> minecraft_login_chain(
    const AuthService& auth, const MicrosoftTokens& tokens) {
    const auto& hosts = auth.settings;

    // nlohmann turns a list of pairs that start with a string into an object, so these nested
    // braces are objects, not arrays.
    Json xbl_body = {{"Properties",
                      {{"AuthMethod", "RPS"},
                       {"SiteName", hosts.xbox_user_host},
                       {"RpsTicket", "d=" + tokens.access_token}}},
                     {"RelyingParty", "http://" + hosts.xbox_auth_host},
                     {"TokenType", "JWT"}};
    // Requests are named before the await: g++ 12 mishandles temporaries there.
    auto xbl_request =
        post_json(url_of(hosts.xbox_user_host, "/user/authenticate"), xbl_body, true);
    auto xbl = co_await exchange(auth, std::move(xbl_request));
    if (!xbl) co_return std::unexpected(xbl.error());
    if (!xbl->ok()) {
        co_return std::unexpected(step_error(*xbl, "Ошибка получения XBL токена",
                                             {"Message", "error_description", "message"}, true,
                                             false, "\nОтвет: "));
    }
    auto xbl_json = read_json(*xbl);
    if (!xbl_json) co_return std::unexpected(xbl_json.error());
    const std::string user_token = string_member(*xbl_json, "Token", "");
    // Points at the user hash in the first xui entry. It is tested with contains first, because at
    // throws on a missing path. Without the hash the login's identity token cannot be built, so
    // the chain stops here.
    const Json::json_pointer uhs_pointer("/DisplayClaims/xui/0/uhs");
    if (!xbl_json->contains(uhs_pointer) || !xbl_json->at(uhs_pointer).is_string()) {
        co_return std::unexpected(std::string("Cannot read properties of undefined (reading '0')"));
    }
    const std::string user_hash = xbl_json->at(uhs_pointer).get<std::string>();

    // The braces around user_token alone make a one-element array. RelyingParty names the game
    // services host because the resulting token is presented there at the login.
    Json xsts_body = {{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", {user_token}}}},
                      {"RelyingParty", "rp://" + hosts.game_services_host + "/"},
                      {"TokenType", "JWT"}};
    auto xsts_request = post_json(url_of(hosts.xsts_host, "/xsts/authorize"), xsts_body, true);
    auto xsts = co_await exchange(auth, std::move(xsts_request));
    if (!xsts) co_return std::unexpected(xsts.error());
    if (!xsts->ok()) {
        co_return std::unexpected(step_error(*xsts, "Ошибка получения XSTS токена",
                                             {"Message", "error_description", "message"}, false,
                                             false, " "));
    }
    auto xsts_json = read_json(*xsts);
    if (!xsts_json) co_return std::unexpected(xsts_json.error());
    const std::string xsts_token = string_member(*xsts_json, "Token", "");

    // Joins the hash of the first step and the token of the second: "123" and "abc" give "XBL3.0
    // x=123;abc". The double braces matter, as single ones would make an array of two strings.
    Json login_body = {{"identityToken", "XBL3.0 x=" + user_hash + ";" + xsts_token}};
    auto login_request = post_json(
        url_of(hosts.game_services_host, "/authentication/login_with_xbox"), login_body, false);
    auto login = co_await exchange(auth, std::move(login_request));
    if (!login) co_return std::unexpected(login.error());
    if (!login->ok()) {
        co_return std::unexpected(step_error(*login, "Ошибка получения Minecraft токена",
                                             {"error", "error_description", "message"}, false, true,
                                             " "));
    }
    auto login_json = read_json(*login);
    if (!login_json) co_return std::unexpected(login_json.error());
    ChainResult result;
    // A reply without a token goes on as "undefined", so the profile request carries "Bearer
    // undefined" and its answer decides the outcome.
    result.access_token = string_member(*login_json, "access_token", "undefined");

    // A token that would break the header line is one the HTTP layer refuses.
    if (result.access_token.find_first_of("\r\n") != std::string::npos) {
        co_return std::unexpected(std::string(kFetchFailed));
    }
    // The only request here that sets neither a method nor a body; the method stays at the Request
    // type's default.
    zm_net::http::Request profile_request;
    profile_request.url = url_of(hosts.game_services_host, "/minecraft/profile");
    profile_request.headers = {{"Authorization", "Bearer " + result.access_token}};
    auto profile = co_await exchange(auth, std::move(profile_request));
    if (!profile) co_return std::unexpected(profile.error());
    if (!profile->ok()) {
        co_return std::unexpected("Ошибка получения профиля Minecraft: " +
                                  std::to_string(profile->status));
    }
    auto profile_json = read_json(*profile);
    if (!profile_json) co_return std::unexpected(profile_json.error());
    // The profile is kept as the whole JSON answer, with no member checked here.
    result.profile = std::move(*profile_json);
    co_return result;
}

}  // namespace zm_auth::chain
