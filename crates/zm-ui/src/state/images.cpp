/*
 * Answers image requests by URL and fit from a cache, fetching and decoding what is missing. A
 * miss in get returns Loading at once; the result arrives later through apply_fetched, a decode on
 * the pool and apply_decoded. fetches_ keeps one outcome per URL, shared by its fits, while
 * images_ holds one entry per URL and fit. Decoded bytes are counted in total_bytes_ and trimmed
 * by evict, which also sends the change notice. connect_fetcher must come before the first get:
 * without a fetcher a URL stays pending, and later calls do not start it again.
 */
#include "zm_ui/state/images.h"

#include <QRunnable>
#include <algorithm>

#include "images/decode.h"
#include "zm_log/logger.h"

namespace zm_ui::state::images {

ImageCache::ImageCache(UpdateQueue& updates, QObject* parent) : Store(updates, parent) {
    // Limits decoding to two images at a time; further jobs queue in the pool.
    pool_.setMaxThreadCount(2);
}

ImageCache::~ImageCache() {
    // Blocks until the decodes have ended. Results they posted that run after the destruction find
    // an empty QPointer and do nothing.
    pool_.waitForDone();
}

void ImageCache::connect_fetcher(Fetcher fetch, zm_rt::Poster poster) {
    fetch_ = std::move(fetch);
    poster_ = std::move(poster);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ImageCache::natural_size(
    const std::string& url) const {
    // Sizes are recorded on the first successful decode and outlive eviction, so a size can be
    // known while its image is gone.
    auto it = sizes_.find(url);
    if (it == sizes_.end()) return std::nullopt;
    return it->second;
}

ImageState ImageCache::get(const std::string& url, ImageFit fit) {
    // evict asks for a new generation, and the first get after it begins one. Entries requested
    // since then carry the current number, which protects them from the next eviction.
    if (new_generation_) {
        new_generation_ = false;
        ++generation_;
    }
    ++tick_;
    const ImageKey key{url, fit};
    if (auto it = images_.find(key); it != images_.end()) {
        it->second.generation = generation_;
        it->second.last_use = tick_;
        return it->second.state;
    }
    auto fetch = fetches_.find(url);
    if (fetch == fetches_.end()) {
        fetches_.emplace(url, Pending{{fit}});
        start_fetch(url);
    } else if (auto* pending = std::get_if<Pending>(&fetch->second)) {
        // The fit joins the fetch already under way. It is queued only once, since the Loading
        // entry set below answers repeated requests for the same key.
        pending->waiting.push_back(fit);
    } else if (auto* fetched = std::get_if<Fetched>(&fetch->second)) {
        // The bytes are kept after decoding, so another fit, or an image that was evicted, needs a
        // new decode but no new fetch.
        spawn_decode(url, *fetched, fit);
    } else {
        // A failed URL is not fetched again: a new fit of it fails at once.
        set_state(key, {ImageState::Kind::Failed, nullptr});
        return {ImageState::Kind::Failed, nullptr};
    }
    set_state(key, {ImageState::Kind::Loading, nullptr});
    return {ImageState::Kind::Loading, nullptr};
}

void ImageCache::start_fetch(const std::string& url) {
    if (!fetch_) return;
    fetch_(url).then(poster_, [self = QPointer(this), url](zm_core::FetchedImage fetched) {
        if (self) self->apply_fetched(url, std::move(fetched));
    });
}

void ImageCache::apply_fetched(const std::string& url, zm_core::FetchedImage fetched) {
    auto scope = update();
    std::vector<ImageFit> waiting;
    if (auto it = fetches_.find(url); it != fetches_.end()) {
        // The waiting fits are moved out before the erase destroys them; the outcome then takes
        // the place of the Pending entry.
        if (auto* pending = std::get_if<Pending>(&it->second))
            waiting = std::move(pending->waiting);
        fetches_.erase(it);
    }
    if (fetched.format == zm_core::ImageFormat::None || !fetched.bytes) {
        zm_log::debug("[UI] Image fetch failed: {}", url);
        fetches_.emplace(url, FetchFailed{});
        for (const auto& fit : waiting) set_state({url, fit}, {ImageState::Kind::Failed, nullptr});
        // Called for its notify as much as for space: failed entries hold no bytes, but views must
        // learn of the change.
        evict();
        return;
    }
    const Fetched kept{std::move(fetched.bytes), fetched.format};
    fetches_.emplace(url, kept);
    // No notify is needed here, as the entries stay Loading until apply_decoded.
    for (const auto& fit : waiting) spawn_decode(url, kept, fit);
}

void ImageCache::spawn_decode(const std::string& url, const Fetched& fetched, ImageFit fit) {
    // The job owns copies of what it needs and leaves the cache's members alone; only the posted
    // callback changes them.
    pool_.start([self = QPointer(this), poster = poster_, url, bytes = fetched.bytes,
                 format = fetched.format, fit] {
        auto decoded = zm_ui::images::decode_image(*bytes, format, fit);
        poster([self, url, fit, decoded = std::move(decoded)]() mutable {
            if (self) self->apply_decoded(url, fit, decoded.natural, std::move(decoded.image));
        });
    });
}

void ImageCache::apply_decoded(const std::string& url, ImageFit fit, QSize natural,
                               SharedImage image) {
    auto scope = update();
    if (image) {
        sizes_[url] = {static_cast<std::uint32_t>(natural.width()),
                       static_cast<std::uint32_t>(natural.height())};
        set_state({url, fit}, {ImageState::Kind::Ready, std::move(image)});
    } else {
        set_state({url, fit}, {ImageState::Kind::Failed, nullptr});
    }
    evict();
}

void ImageCache::set_state(const ImageKey& key, ImageState state) {
    const std::uint64_t size =
        state.kind == ImageState::Kind::Ready && state.image ? state.image->byte_size() : 0;
    // An existing entry keeps its generation and last use, so a finished decode does not count as
    // a new request.
    auto [it, inserted] = images_.try_emplace(key, Entry{{}, generation_, tick_, 0});
    // Swaps the entry's old size for the new one. With a total of 1000, a Loading entry (0 bytes)
    // turning into a 4000-byte image gives 1000 + 4000 - 0 = 5000. Adding first keeps the unsigned
    // sum from dipping below zero.
    total_bytes_ = total_bytes_ + size - it->second.byte_size;
    it->second.state = std::move(state);
    it->second.byte_size = size;
}

void ImageCache::evict() {
    new_generation_ = true;
    // Only entries with bytes that were not requested in the current generation can go, least
    // recently used first. With a budget of 100, a total of 130 and candidates of 20, 20 and 40,
    // the first two go and the loop stops at 90. The total may stay above the budget when the
    // images in use need more.
    if (total_bytes_ > budget_bytes_) {
        std::vector<std::pair<std::uint64_t, ImageKey>> candidates;
        for (const auto& [key, entry] : images_)
            if (entry.byte_size != 0 && entry.generation < generation_)
                candidates.emplace_back(entry.last_use, key);
        std::sort(candidates.begin(), candidates.end(),
                  [](const auto& l, const auto& r) { return l.first < r.first; });
        std::size_t removed = 0;
        for (const auto& [use, key] : candidates) {
            if (total_bytes_ <= budget_bytes_) break;
            auto it = images_.find(key);
            total_bytes_ -= it->second.byte_size;
            images_.erase(it);
            ++removed;
        }
        // Frames are painted straight from the shared images: the last
        // reference going is what frees them.
        if (removed > 0)
            zm_log::debug("[UI] Image cache: evicted {}, kept {} bytes", removed, total_bytes_);
    }
    notify();
}

}  // namespace zm_ui::state::images
