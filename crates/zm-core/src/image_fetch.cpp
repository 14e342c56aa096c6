/*
 * Downloads a picture into memory, recognises its format from the leading bytes and remembers it
 * for the rest of the run. fetch_image asks the cache first, then checks the URL, streams the body
 * under one deadline and a size limit, and stores the result only once detect_image_format has
 * named a format. Every failure on the way ends in the same empty result, so a later call for that
 * URL tries again.
 */
#include "image_fetch.h"

#include <utility>

namespace zm_core {

namespace {

using Clock = std::chrono::steady_clock;

// Plain char may be signed: the byte 0xFF would then read as -1 and never match the 0xFF case
// label, while the cast gives 255.
std::uint8_t byte_at(std::string_view body, std::size_t i) {
    return static_cast<std::uint8_t>(body[i]);
}

ImageFormat detect_svg(std::string_view body) {
    if (body.size() < 4) return ImageFormat::None;
    if (body.starts_with("<svg") || body.starts_with("<?xml")) return ImageFormat::Svg;
    return ImageFormat::None;
}

// Whether `url` may be fetched at all: it must begin with "https:" exactly, and
// hold no NUL, which would cut the URL libcurl sees short of the cache key.
bool url_accepted(std::string_view url) {
    return url.size() >= 6 && url.starts_with("https:") && url.find('\0') == std::string_view::npos;
}

FetchedImage no_image() {
    return FetchedImage{};
}

}  // namespace

// Hands out a copy made under the lock, so a later insert for the same URL does not disturb what
// the caller holds.
std::optional<FetchedImage> ImageCache::find(const std::string& url) const {
    std::lock_guard lock(mutex_);
    const auto it = images_.find(url);
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

void ImageCache::insert(const std::string& url, FetchedImage image) {
    std::lock_guard lock(mutex_);
    images_.insert_or_assign(url, std::move(image));
}

std::size_t ImageCache::size() const {
    std::lock_guard lock(mutex_);
    return images_.size();
}

ImageFormat detect_image_format(std::string_view body) {
    const std::size_t n = body.size();
    if (n >= 4) {
        switch (byte_at(body, 0)) {
            case 'G':
                if (body.starts_with("GIF8")) return ImageFormat::Gif;
                break;
            case 0x89:
                if (body.substr(1, 3) == "PNG") return ImageFormat::Png;
                break;
            case 0xFF:
                if (byte_at(body, 1) == 0xD8 && byte_at(body, 2) == 0xFF) return ImageFormat::Jpeg;
                break;
            case 'R':
                // "WEBP" sits at offsets 8 to 11, after "RIFF" and a four-byte size, hence the
                // minimum of 12 bytes.
                if (n >= 12 && body.substr(1, 3) == "IFF" && body.substr(8, 4) == "WEBP") {
                    return ImageFormat::Webp;
                }
                break;
            case 'B':
                if (body[1] == 'M') return ImageFormat::Bmp;
                break;
            default:
                break;
        }
        return detect_svg(body);
    }
    // Too short for the four-byte signatures, yet a JPEG or BMP prefix still fits: "BMx" gives
    // Bmp, and an empty body gives None.
    if (n == 3) {
        if (byte_at(body, 0) == 0xFF && byte_at(body, 1) == 0xD8 && byte_at(body, 2) == 0xFF) {
            return ImageFormat::Jpeg;
        }
        return body.starts_with("BM") ? ImageFormat::Bmp : ImageFormat::None;
    }
    return body == "BM" ? ImageFormat::Bmp : ImageFormat::None;
}

zm_rt::Awaitable<FetchedImage> fetch_image(const zm_net::HttpClients& http,
                                           std::shared_ptr<ImageCache> cache, std::string url,
                                           Clock::duration time_limit) {
    if (auto cached = cache->find(url)) co_return std::move(*cached);
    if (!url_accepted(url)) co_return no_image();

    // The deadline is fixed once and each wait gets only what is left: if the response takes 5 of
    // 20 seconds, the body has 15, however many chunks it comes in.
    const auto deadline = Clock::now() + time_limit;
    const auto remaining = [deadline] { return deadline - Clock::now(); };

    zm_net::http::Request request;
    request.url = url;
    // Redirects may not step down to plain http: those bytes would reach the
    // image decoders without TLS.
    request.redirect_protocols = "https";
    auto response = co_await http.client.send(std::move(request), remaining());
    if (!response) co_return no_image();
    if (response->status() < 200 || response->status() > 299) co_return no_image();
    // An announced length over the limit need not be downloaded to be refused.
    if (const auto length = response->content_length(); length && *length > kImageSizeLimit) {
        co_return no_image();
    }

    std::string body;
    for (;;) {
        const auto left = remaining();
        if (left <= Clock::duration::zero()) co_return no_image();
        auto chunk = co_await response->next_chunk(left);
        if (!chunk) co_return no_image();
        // The outer value is missing on a transport error, the inner one at the normal end of the
        // body.
        if (!*chunk) break;
        body.append(**chunk);
        // The announced length may be absent, so the bytes received are counted too. Exactly 8 MiB
        // (8388608 bytes) still passes.
        if (body.size() > kImageSizeLimit) co_return no_image();
    }

    const ImageFormat format = detect_image_format(body);
    if (format == ImageFormat::None) co_return no_image();
    // The bytes sit behind a shared pointer, so the cache and the caller share one buffer.
    FetchedImage image{std::make_shared<const std::string>(std::move(body)), format};
    cache->insert(url, image);
    co_return image;
}

}  // namespace zm_core
