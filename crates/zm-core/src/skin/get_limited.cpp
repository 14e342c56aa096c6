/*
 * Downloads one body piece by piece and gives up at the first broken limit, dropping what it has
 * read.
 */
#include "skin/get_limited.h"

#include <utility>

namespace zm_core::skin {

zm_rt::Awaitable<std::optional<std::string>> get_limited(const zm_net::http::Client& client,
                                                         std::string url, Limits limits) {
    zm_net::http::Request request;
    request.url = std::move(url);
    auto response = co_await client.send(std::move(request), limits.head);
    if (!response || response->status() != 200) co_return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limits.body;
    // An announced length above the cap fails before anything is read.
    if (auto length = response->content_length(); length && *length > limits.max_bytes) {
        co_return std::nullopt;
    }
    std::string body;
    for (;;) {
        // Each wait gets just the time left until the one deadline, so a server that sends slowly
        // can't stretch the total.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) co_return std::nullopt;
        auto chunk = co_await response->next_chunk(left);
        if (!chunk) co_return std::nullopt;
        if (!*chunk) co_return body;
        // body.size() never exceeds the cap, so the subtraction can't wrap. With a cap of 65536
        // and 65000 bytes read, a chunk of 536 fits and one of 537 fails.
        if ((*chunk)->size() > limits.max_bytes - body.size()) co_return std::nullopt;
        body += **chunk;
    }
}

}  // namespace zm_core::skin
