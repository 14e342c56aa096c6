#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zm_core/types.h"
#include "zm_net/clients.h"
#include "zm_rt/asio.h"

namespace zm_core {

// Whole-fetch time limit and body size limit.
inline constexpr std::chrono::seconds kImageFetchTimeLimit{20};
inline constexpr std::size_t kImageSizeLimit = 8 * 1024 * 1024;

// Pictures fetched during this run, keyed by the URL text exactly as asked for.
// Only successful fetches enter; entries are never evicted. Thread-safe.
class ImageCache {
  public:
    std::optional<FetchedImage> find(const std::string& url) const;
    // Replaces an entry for the same URL: of two fetches that ran side by side,
    // the later one wins.
    void insert(const std::string& url, FetchedImage image);
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, FetchedImage> images_;
};

// The format code recognised from the first bytes of `body`, or ImageFormat::None.
// Leading white space or a byte-order mark is not skipped.
ImageFormat detect_image_format(std::string_view body);

// Fetches a picture over HTTPS with `http.client` (redirects only to https), or
// answers from `cache`. Never fails: a refused URL, a transport error, a non-2xx
// status, a body over kImageSizeLimit, an elapsed `time_limit` or an unknown
// format all give ImageFormat::None, and leave no trace in the cache. `http` must outlive
// the fetch.
zm_rt::Awaitable<FetchedImage> fetch_image(
    const zm_net::HttpClients& http, std::shared_ptr<ImageCache> cache, std::string url,
    std::chrono::steady_clock::duration time_limit = kImageFetchTimeLimit);

}  // namespace zm_core
