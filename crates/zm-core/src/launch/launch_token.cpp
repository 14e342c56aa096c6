/*
 * Asks the launcher API for a launch token and decodes the answer. The request body is built from
 * the profile id and name, post_json sends it and passes the reply to read_launch_token_reply, and
 * only the token leaves this code.
 */
#include "launch/launch_token.h"

#include <nlohmann/json.hpp>

namespace zm_core::launch {

namespace {

// Keeps null apart from a wrong type: null gives an empty optional, while a value that cannot be
// read as T is an error for the whole reply.
template <class T>
std::expected<std::optional<T>, zm_json::JsonError> optional_of(const zm_json::Value& value) {
    if (value.is_null()) return std::optional<T>{};
    auto read = value.as<T>();
    if (!read) return std::unexpected(read.error());
    return std::optional<T>(std::move(*read));
}

}  // namespace

std::expected<LaunchTokenReply, zm_json::JsonError> read_launch_token_reply(zm_json::Value value) {
    LaunchTokenReply reply;
    if (value.json().is_array()) {
        auto array = value.array();
        if (!array) return std::unexpected(array.error());
        // Shorter arrays are accepted and leave the remaining fields empty: ["abc", null] gives
        // the token abc with no ttl and no error. Four elements are refused.
        if (array->size() > 3) return std::unexpected(value.error("too many elements"));
        if (array->size() > 0) {
            auto token = optional_of<std::string>((*array)[0]);
            if (!token) return std::unexpected(token.error());
            reply.token = std::move(*token);
        }
        if (array->size() > 1) {
            auto ttl = optional_of<std::uint64_t>((*array)[1]);
            if (!ttl) return std::unexpected(ttl.error());
            reply.ttl_ms = *ttl;
        }
        if (array->size() > 2) {
            auto error = optional_of<std::string>((*array)[2]);
            if (!error) return std::unexpected(error.error());
            reply.error = std::move(*error);
        }
        return reply;
    }
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    if (auto ok = record->read("token", reply.token)
                      .read("ttlMs", reply.ttl_ms)
                      .read("error", reply.error)
                      .status();
        !ok) {
        return std::unexpected(ok.error());
    }
    return reply;
}

std::string launch_token_request_body(std::string_view uuid, std::string_view username) {
    // ordered_json keeps insertion order, so uuid is written before username.
    nlohmann::ordered_json body;
    body["uuid"] = std::string(uuid);
    body["username"] = std::string(username);
    // An indent of -1 gives compact output. The replace handler substitutes invalid UTF-8 in a
    // name, where the default handler would throw.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

zm_rt::Awaitable<std::optional<std::string>> request_launch_token(zm_net::api::ApiClient api,
                                                                  std::string uuid,
                                                                  std::string username) {
    zm_net::api::Decoder<LaunchTokenReply> decode = [](zm_json::Value value) {
        return read_launch_token_reply(value);
    };
    auto body = launch_token_request_body(uuid, username);
    auto reply = co_await zm_net::api::post_json<LaunchTokenReply>(
        api, "/api/launch-token", std::move(body), kLaunchTokenTimeout, std::move(decode));
    // A decoded reply without a token also ends as nothing, so callers cannot tell it from a
    // failed request.
    if (!reply) co_return std::nullopt;
    co_return std::move(reply->token);
}

}  // namespace zm_core::launch
