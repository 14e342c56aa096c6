/*
 * Fetches the add-on list from the backend and hands it out once its signature has been checked.
 * The request, its decoding and the verification run in that order, and a failure of the request
 * or the check comes back as a List error carrying its display text.
 */
#include <chrono>

#include "zm_addons/service.h"
#include "zm_log/logger.h"
#include "zm_security/signed_texts.h"

namespace zm_addons::service {

namespace {

constexpr std::chrono::seconds kListTimeout{5};

AddonError list_error(std::string text) {
    return AddonError{AddonError::List{std::move(text)}};
}

}  // namespace

zm_rt::Awaitable<std::expected<std::vector<zm_security::AddonDto>, AddonError>> fetch_signed_list(
    const AddonService& service) {
    zm_net::api::Decoder<zm_security::AddonsResponse> decode = [](zm_json::Value value) {
        return zm_security::read_addons(value);
    };
    auto response = co_await zm_net::api::get<zm_security::AddonsResponse>(
        service.api, "/api/addons", kListTimeout, decode);
    if (!response) co_return std::unexpected(list_error(response.error().display()));
    // The entries must not be used before this passes: reconcile deletes and downloads files by
    // them.
    auto verified = zm_security::canon::verify_addon_list(*response, service.api.signing_key);
    if (!verified) co_return std::unexpected(list_error(verified.error().display()));
    zm_log::info("[Security] Addon list signature verified ({} addon(s))", response->addons.size());
    co_return std::move(response->addons);
}

}  // namespace zm_addons::service
