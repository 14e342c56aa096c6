/*
 * Sends requests to the launcher API and turns each outcome into body text, JSON or an ApiError.
 * GET and POST build a request and hand it to exchange, which waits for the response head, sorts
 * the answer by status and lets read_body collect the bytes under a size limit. get_value adds
 * JSON parsing on top of get_json. The coroutines hold the ApiClient by reference, so it must
 * outlive the awaitable. A request is sent once here; repeating it is left to the caller.
 */
#include "zm_net/api.h"

#include <fmt/format.h>

#include "zm_paths/text.h"

namespace zm_net::api {

// The two get_if checks leave Network as the last alternative, so std::get cannot throw here. A
// further alternative in the variant needs its own branch above the final return, or std::get
// would throw bad_variant_access for it.
std::string ApiError::display() const {
    if (const auto* http = std::get_if<Http>(&reason)) {
        return fmt::format("API request failed: {} {}", http->status, http->status_text);
    }
    if (const auto* timeout = std::get_if<Timeout>(&reason)) {
        return fmt::format("Request timeout: Request timeout after {}ms", timeout->milliseconds);
    }
    return "Network error: " + std::get<Network>(reason).message;
}

// The views point at string literals, so they stay valid for the whole run. A status outside the
// table gives an empty phrase rather than an error, and display then shows the number alone.
std::string_view reason_phrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return "";
    }
}

std::string endpoint_url(std::string_view base, std::string_view path) {
    while (base.ends_with('/')) base.remove_suffix(1);
    std::string url(base);
    url += path;
    return url;
}

namespace {

ApiError network(std::string message) {
    return ApiError{ApiError::Network{std::move(message)}};
}

// Rounds towards zero, so 1500 microseconds is reported as 1 ms and anything under a millisecond
// as 0.
std::uint64_t to_milliseconds(Duration timeout) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
}

// Sends the request and turns the answer into body bytes or an ApiError.
zm_rt::Awaitable<std::expected<std::string, ApiError>> exchange(const ApiClient& client,
                                                                http::Request request,
                                                                Duration timeout) {
    // This client follows redirects and decodes gzip, so the status seen below is the one left
    // after any redirects it followed.
    auto response = co_await client.http.client.send(std::move(request), timeout);
    if (!response) {
        // Reports the limit that was set, not the time that passed: a 30 s timeout shows as 30000
        // ms. Only the wait for the head can end as Timeout.
        if (response.error().timed_out)
            co_return std::unexpected(ApiError{ApiError::Timeout{to_milliseconds(timeout)}});
        // Other transfer failures, such as a refused connection or a pin mismatch, share this one
        // text; the details in HttpError are dropped here.
        co_return std::unexpected(network("fetch failed"));
    }
    const int status = response->status();
    // From here on the caller's timeout no longer applies. Each chunk gets its own
    // kBodyChunkTimeout, so a slow body can take longer in total than the caller's timeout.
    if (status >= 200 && status <= 299)
        co_return co_await read_body(*response, kBodyChunkTimeout, client.max_body_bytes);
    ApiError::Http failure;
    failure.status = static_cast<std::uint16_t>(status);
    failure.status_text = reason_phrase(status);
    // The error body is read under the same limits as a good one. If that read fails, its own
    // error is discarded and the body stays absent, so the caller still learns the HTTP status.
    auto body = co_await read_body(*response, kBodyChunkTimeout, client.max_body_bytes);
    if (body) failure.body = zm_paths::utf8_lossy(*body);
    co_return std::unexpected(ApiError{std::move(failure)});
}

}  // namespace

// The response is borrowed, so the caller must keep it alive until this coroutine finishes;
// exchange does so by holding it in its own frame.
zm_rt::Awaitable<std::expected<std::string, ApiError>> read_body(http::Response& response,
                                                                 Duration chunk_timeout,
                                                                 std::size_t max_bytes) {
    // An over-long body is a body that could not be read: the same error as a
    // body that broke off.
    if (auto announced = response.content_length(); announced && *announced > max_bytes)
        co_return std::unexpected(network("terminated"));
    // The announced length can be absent, for instance when the body is decoded, so the loop
    // counts the bytes it really receives as well.
    std::string body;
    for (;;) {
        auto chunk = co_await response.next_chunk(chunk_timeout);
        // A chunk that times out ends here too and is reported as a Network error, not as Timeout.
        // The part already read is thrown away.
        if (!chunk) co_return std::unexpected(network("terminated"));
        // An empty optional marks the end of the body, whereas an empty string would merely add
        // nothing. A response without a body gives an empty string as success.
        if (!*chunk) co_return body;
        // The body never grows past max_bytes, so the subtraction cannot wrap, as adding the two
        // sizes could. With a limit of 10 and 8 bytes held, a chunk of 2 still fits and a chunk of
        // 3 fails before it is appended.
        if ((*chunk)->size() > max_bytes - body.size())
            co_return std::unexpected(network("terminated"));
        body += **chunk;
    }
}

zm_rt::Awaitable<std::expected<std::string, ApiError>> get_json(const ApiClient& client,
                                                                std::string path,
                                                                Duration timeout) {
    http::Request request;
    request.url = endpoint_url(client.base_url, path);
    request.headers = {{"Accept", "application/json"}};
    co_return co_await exchange(client, std::move(request), timeout);
}

zm_rt::Awaitable<std::expected<nlohmann::ordered_json, ApiError>> get_value(const ApiClient& client,
                                                                            std::string path,
                                                                            Duration timeout) {
    auto body = co_await get_json(client, std::move(path), timeout);
    if (!body) co_return std::unexpected(body.error());
    // An empty or malformed body fails in the reader, and the caller gets the reader's text as a
    // Network error even though the HTTP exchange succeeded.
    auto document = zm_json::parse_bytes(*body);
    if (!document) co_return std::unexpected(network(document.error().display()));
    co_return std::move(*document).take_json();
}

zm_rt::Awaitable<std::expected<std::string, ApiError>> post_json_raw(const ApiClient& client,
                                                                     std::string path,
                                                                     std::string body,
                                                                     Duration timeout) {
    http::Request request;
    request.method = "POST";
    request.url = endpoint_url(client.base_url, path);
    request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    // The body goes out exactly as the caller serialised it; nothing here checks that it matches
    // the JSON content type set above.
    request.body = std::move(body);
    co_return co_await exchange(client, std::move(request), timeout);
}

}  // namespace zm_net::api
