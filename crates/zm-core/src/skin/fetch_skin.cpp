/*
 * Finds a player's skin picture, downloads it and cuts the head out of it, with a cache in the
 * service around the whole path. A nickname costs two lookups: the profile service gives an id,
 * and the session service gives a Base64 text that holds JSON with the skin's URL. A URL from the
 * caller skips both, but either kind must pass the host check before the download. Decoding and
 * composing run on the blocking pool, and the result is stored under the key that was looked up at
 * the start.
 */
#include "skin/fetch_skin.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "skin/base64.h"
#include "skin/get_limited.h"
#include "skin/head.h"
#include "skin/png_rgba.h"
#include "zm_json/reader.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_rt/blocking.h"
#include "zm_security/url.h"

namespace zm_core::skin {

namespace {

using Json = nlohmann::ordered_json;

// Any JSON value (a repeated key keeps its last value); null when unreadable.
// The strict reader bounds the nesting that a generic parse would not.
Json parse_lenient(std::string_view text) {
    auto document = zm_json::parse_bytes(text);
    if (!document) return Json();
    return std::move(*document).take_json();
}

// The member `name` of an object, when there is one.
const Json* member(const Json& value, const char* name) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

// The "textures" property's value of a session profile, when it is a string.
std::optional<std::string> textures_value(const Json& profile) {
    if (!profile.is_object()) return std::nullopt;
    const auto properties = profile.find("properties");
    if (properties == profile.end() || !properties->is_array()) return std::nullopt;
    for (const auto& property : *properties) {
        if (!property.is_object()) continue;
        const auto name = property.find("name");
        if (name == property.end() || !name->is_string() || *name != "textures") continue;
        // Only the first "textures" property counts.
        const auto value = property.find("value");
        if (value == property.end() || !value->is_string()) return std::nullopt;
        return value->get<std::string>();
    }
    return std::nullopt;
}

// Holds a reference to the service across its waits, so the awaiting caller must keep the service
// alive, as fetch_skin does with its shared pointer. The nickname goes into the URL unescaped and
// must have passed is_valid_nickname.
zm_rt::Awaitable<std::optional<std::string>> skin_url_of(const SkinService& service,
                                                         std::string nickname) {
    const auto& vendor = service.vendor();
    auto profile = co_await get_limited(
        service.raw(), vendor.profile_api_base_url + "/users/profiles/minecraft/" + nickname,
        kProfileLimits);
    if (!profile) co_return std::nullopt;
    const auto profile_json = parse_lenient(*profile);
    const Json* id = member(profile_json, "id");
    if (!id || !id->is_string()) co_return std::nullopt;

    auto session = co_await get_limited(
        service.raw(),
        vendor.session_service_base_url + "/session/minecraft/profile/" + id->get<std::string>(),
        kSessionLimits);
    if (!session) co_return std::nullopt;
    const auto value = textures_value(parse_lenient(*session));
    if (!value) co_return std::nullopt;
    const auto decoded = decode_base64(*value);
    if (!decoded) co_return std::nullopt;
    const auto textures = parse_lenient(*decoded);
    // Walks textures, SKIN, url. A missing step leaves a null pointer, which ends the walk; a
    // player without a custom skin can end here.
    const Json* url = member(textures, "textures");
    if (url) url = member(*url, "SKIN");
    if (url) url = member(*url, "url");
    if (!url || !url->is_string()) co_return std::nullopt;
    co_return url->get<std::string>();
}

// The URL to fetch: an https URL on one of the texture hosts (an http one is
// moved to https), else nothing.
std::optional<std::string> checked_skin_url(const SkinService& service, std::string_view text) {
    auto url = zm_security::url::parse(text);
    if (!url) return std::nullopt;
    const auto host = url->host_text();
    if (host.empty()) return std::nullopt;
    const auto& hosts = service.vendor().texture_hosts;
    // The whole host must match, so a subdomain of a texture host is refused.
    if (host != hosts[0] && host != hosts[1]) {
        zm_log::warn("[Skin] Unexpected skin host {} — refusing", host);
        return std::nullopt;
    }
    if (url->scheme() == "https") return url->href();
    if (url->scheme() == "http") return "https" + url->href().substr(4);
    return std::nullopt;
}

}  // namespace

bool is_valid_nickname(std::string_view nickname) {
    if (nickname.empty() || nickname.size() > 16) return false;
    for (const char c : nickname) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

zm_rt::Awaitable<std::optional<SkinHead>> fetch_skin(std::shared_ptr<SkinService> service,
                                                     std::string nickname,
                                                     std::optional<std::string> skin_url) {
    const auto trimmed = std::string(zm_paths::trim_white_space(nickname));
    // The prefixes keep a URL and a nickname from sharing a cache entry. With a URL given, the
    // nickname plays no part, so it may be empty or invalid.
    const auto key = skin_url ? "url:" + *skin_url : "name:" + trimmed;
    if (!skin_url && trimmed.empty()) co_return std::nullopt;
    if (auto cached = service->fresh(key)) co_return cached;

    std::optional<std::string> url = skin_url;
    if (!url) {
        if (!is_valid_nickname(trimmed)) co_return std::nullopt;
        url = co_await skin_url_of(*service, trimmed);
        if (!url) co_return std::nullopt;
    }
    // Applies to the session service's answer as well as to the caller's URL.
    const auto checked = checked_skin_url(*service, *url);
    if (!checked) co_return std::nullopt;
    const auto png = co_await get_limited(service->raw(), *checked, kSkinImageLimits);
    // A cheap look at the first bytes keeps an answer that isn't a PNG from taking up a pool
    // thread.
    if (!png || png->size() < 4 || !png->starts_with("\x89PNG")) co_return std::nullopt;
    // Decoding a texture of up to 2 MiB is the pool's work, not an async worker's.
    auto cut_head = [png = std::move(*png)]() -> std::optional<std::vector<std::uint8_t>> {
        const auto image = decode_png_rgba(png);
        if (!image) return std::nullopt;
        return compose_head(*image);
    };
    auto head = co_await zm_rt::spawn_blocking(std::move(cut_head));
    // The outer value is missing when the pool task failed, the inner one when the picture
    // couldn't be decoded or was too small.
    if (!head || !*head) co_return std::nullopt;
    SkinHead result{std::move(**head)};
    // Failures return earlier and store nothing, so the next call tries again.
    service->store(key, result);
    co_return result;
}

}  // namespace zm_core::skin
