#pragma once

#include <QPointer>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zm_core/types.h"
#include "zm_rt/future.h"
#include "zm_ui/images/image.h"
#include "zm_ui/store.h"

namespace zm_ui::state::images {

using zm_ui::images::ImageFit;
using zm_ui::images::SharedImage;

inline constexpr std::uint64_t kImageBudgetBytes = 134'217'728;  // 128 MiB

struct ImageKey {
    std::string url;
    ImageFit fit;
    friend bool operator==(const ImageKey&, const ImageKey&) = default;
    friend auto operator<=>(const ImageKey& l, const ImageKey& r) {
        if (auto c = l.url <=> r.url; c != 0) return c;
        return l.fit <=> r.fit;
    }
};

struct ImageState {
    enum class Kind : std::uint8_t { Loading = 0, Ready = 1, Failed = 2 };
    Kind kind = Kind::Loading;
    SharedImage image;  // Ready only
};

// Remote images by URL and fit. Views ask while rendering and get the state at
// once; the bytes are fetched once per URL, decoded and fitted off the
// interface thread once per fit, and held until the byte budget pushes out
// the least recently drawn ones.
class ImageCache : public Store {
  public:
    using Fetcher = std::function<zm_rt::Future<zm_core::FetchedImage>(std::string url)>;

    explicit ImageCache(UpdateQueue& updates, QObject* parent = nullptr);
    ~ImageCache() override;

    // Where bytes come from and how results reach the interface thread.
    void connect_fetcher(Fetcher fetch, zm_rt::Poster poster);

    ImageState get(const std::string& url, ImageFit fit);

    std::uint64_t generation() const { return generation_; }
    std::uint64_t tick() const { return tick_; }
    std::uint64_t total_bytes() const { return total_bytes_; }
    std::uint64_t budget_bytes() const { return budget_bytes_; }
    void set_budget_bytes(std::uint64_t bytes) { budget_bytes_ = bytes; }
    bool new_generation() const { return new_generation_; }
    // The natural size of a URL's picture from its last decode.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> natural_size(
        const std::string& url) const;
    bool holds(const ImageKey& key) const { return images_.contains(key); }
    // Waits for running decodes (their results still arrive through the poster).
    void wait_for_decodes() { pool_.waitForDone(); }

    void apply_fetched(const std::string& url, zm_core::FetchedImage fetched);
    void apply_decoded(const std::string& url, ImageFit fit, QSize natural, SharedImage image);

  private:
    struct Pending {
        std::vector<ImageFit> waiting;
    };
    struct Fetched {
        std::shared_ptr<const std::string> bytes;
        zm_core::ImageFormat format;
    };
    struct FetchFailed {};
    using FetchState = std::variant<Pending, Fetched, FetchFailed>;
    struct Entry {
        ImageState state;
        std::uint64_t generation = 0;
        std::uint64_t last_use = 0;
        std::uint64_t byte_size = 0;
    };

    void start_fetch(const std::string& url);
    void spawn_decode(const std::string& url, const Fetched& fetched, ImageFit fit);
    void set_state(const ImageKey& key, ImageState state);
    void evict();

    std::map<std::string, FetchState> fetches_;
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> sizes_;
    std::map<ImageKey, Entry> images_;
    std::uint64_t generation_ = 0;
    std::uint64_t tick_ = 0;
    std::uint64_t total_bytes_ = 0;
    std::uint64_t budget_bytes_ = kImageBudgetBytes;
    bool new_generation_ = false;

    Fetcher fetch_;
    zm_rt::Poster poster_;
    // The cache's own background executor for decoding.
    QThreadPool pool_;
};

}  // namespace zm_ui::state::images
