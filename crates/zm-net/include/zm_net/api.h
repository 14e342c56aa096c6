#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zm_json/reader.h"
#include "zm_net/clients.h"
#include "zm_security/signature.h"

namespace zm_net::api {

// The failure of a launcher API request.
struct ApiError {
    struct Http {
        std::uint16_t status = 0;
        std::string status_text;          // the standard reason phrase, or ""
        std::optional<std::string> body;  // lossy UTF-8; absent when it could not be read
    };
    struct Timeout {
        std::uint64_t milliseconds = 0;
    };
    struct Network {
        std::string message;  // "fetch failed", "terminated", or the JSON reader's text
    };
    std::variant<Http, Timeout, Network> reason;

    std::string display() const;
};

// The standard reason phrase of an HTTP status, or "" when it has none.
std::string_view reason_phrase(int status);

// The most body bytes an API answer may have; API bodies are small JSON documents.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

// The launcher API client: one per core service, shared by every caller.
struct ApiClient {
    std::string base_url;
    HttpClients http;
    // The deployment's key, which every signed document the API sends must verify under.
    zm_security::SigningKey signing_key = {};
    std::size_t max_body_bytes = kMaxBodyBytes;  // smaller in tests
};

// `base` without its trailing "/" characters, followed by `path` unchanged.
std::string endpoint_url(std::string_view base, std::string_view path);

// The time-out of each body chunk.
inline constexpr std::chrono::seconds kBodyChunkTimeout{300};

using Duration = std::chrono::steady_clock::duration;

// GET of an API path: the body bytes of a 2xx answer. `timeout` bounds sending the
// request and receiving the head.
zm_rt::Awaitable<std::expected<std::string, ApiError>> get_json(const ApiClient& client,
                                                                std::string path, Duration timeout);

// Reads a response body to its end, each chunk under `chunk_timeout`. A body
// longer than `max_bytes` fails as a broken body ("terminated"); an announced
// length above it fails before anything is read.
zm_rt::Awaitable<std::expected<std::string, ApiError>> read_body(
    http::Response& response, Duration chunk_timeout = kBodyChunkTimeout,
    std::size_t max_bytes = kMaxBodyBytes);

// GET, then the body read as one generic JSON value (insertion-ordered).
zm_rt::Awaitable<std::expected<nlohmann::ordered_json, ApiError>> get_value(const ApiClient& client,
                                                                            std::string path,
                                                                            Duration timeout);

// A decoder of one record type from the strict reader's value.
template <class T>
using Decoder = std::function<std::expected<T, zm_json::JsonError>(zm_json::Value)>;

// The body parsed and decoded; reader errors become Network with the reader's text.
template <class T>
std::expected<T, ApiError> decode_body(std::string_view body, const Decoder<T>& decode) {
    auto document = zm_json::parse_bytes(body);
    if (!document) return std::unexpected(ApiError{ApiError::Network{document.error().display()}});
    auto value = decode(document->root());
    if (!value) return std::unexpected(ApiError{ApiError::Network{value.error().display()}});
    return std::move(*value);
}

// GET, then the body decoded as a record.
template <class T>
zm_rt::Awaitable<std::expected<T, ApiError>> get(const ApiClient& client, std::string path,
                                                 Duration timeout, Decoder<T> decode) {
    auto body = co_await get_json(client, std::move(path), timeout);
    if (!body) co_return std::unexpected(body.error());
    co_return decode_body<T>(*body, decode);
}

// POST of a compact JSON body (already serialised by the caller, member order as
// the record declares it); the reply body bytes of a 2xx answer.
zm_rt::Awaitable<std::expected<std::string, ApiError>> post_json_raw(const ApiClient& client,
                                                                     std::string path,
                                                                     std::string body,
                                                                     Duration timeout);

// POST, then the reply decoded as a record.
template <class T>
zm_rt::Awaitable<std::expected<T, ApiError>> post_json(const ApiClient& client, std::string path,
                                                       std::string body, Duration timeout,
                                                       Decoder<T> decode) {
    auto reply = co_await post_json_raw(client, std::move(path), std::move(body), timeout);
    if (!reply) co_return std::unexpected(reply.error());
    co_return decode_body<T>(*reply, decode);
}

}  // namespace zm_net::api
