/*
 * Turns fetched news items into posts ready to show. plain_post copies the parts that need no
 * block rendering, preview_text shortens the content, and convert_feed sends a preview and a body
 * per item to the Markdown converter. The callbacks fill in a shared FeedInConversion, which hands
 * over the whole feed once the last rendering is back.
 */
#include "state/news_convert.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "zm_logic/markdown.h"
#include "zm_ui/app_context.h"
#include "zm_ui/markdown_converter.h"

namespace zm_ui::state::news {

namespace {

constexpr std::size_t kPreviewUnits = 200;
constexpr std::size_t kPreviewReserveLimit = 800;
constexpr std::string_view kPreviewEnd = "...";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// UTF-16 units of a character by its UTF-8 length: only 4-byte ones need two.
std::size_t utf16_units(std::size_t utf8_length) {
    return utf8_length == 4 ? 2 : 1;
}

}  // namespace

// Keeps at most 200 UTF-16 units and cuts only between whole characters. Content that fits,
// including exactly 200 units, is returned unchanged and without the dots.
std::string preview_text(std::string_view content) {
    std::size_t units = 0;
    std::size_t cut = 0;  // bytes that fit within the limit
    bool split_pair = false;
    for (std::size_t pos = 0; pos < content.size();) {
        const std::size_t length = zm_logic::markdown::char_len_at(content, pos);
        const std::size_t need = utf16_units(length);
        if (units + need > kPreviewUnits) {
            // True when a two-unit character meets a single free unit. After 199 ASCII letters, a
            // 4-byte character would make 201 units: the cut stays at byte 199, and U+FFFD takes
            // the last unit before the dots.
            split_pair = units == kPreviewUnits - 1 && need == 2;
            break;
        }
        units += need;
        pos += length;
        cut = pos;
    }
    if (cut == content.size()) return std::string(content);
    std::string preview;
    preview.reserve(std::min(content.size(), kPreviewReserveLimit) + kPreviewEnd.size());
    preview.append(content.substr(0, cut));
    if (split_pair) preview.append(kReplacement);
    preview.append(kPreviewEnd);
    return preview;
}

NewsPost plain_post(const zm_core::NewsItem& item) {
    namespace md = zm_logic::markdown;
    NewsPost post;
    if (!item.title.empty()) post.title = md::strip_markdown(item.title);
    post.date = item.date;
    // Only the first image can be the cover. If its URL is rejected there is none, even when later
    // images are accepted.
    if (!item.images.empty()) post.cover = md::safe_link_url(item.images.front());
    for (std::size_t i = 0; i < item.images.size(); ++i) {
        // Rejected images keep their numbers counted.
        if (auto url = md::safe_link_url(item.images[i])) {
            // Numbers follow the position in the item, from 1: with the second of three images
            // rejected, the rest are 1 and 3.
            post.images.emplace_back(static_cast<std::uint32_t>(i + 1), std::move(*url));
        }
    }
    return post;
}

namespace {

// The posts of one feed while their renderings come back, one by one.
struct FeedInConversion {
    std::vector<NewsPost> posts;
    // Renderings still to come, two for each post.
    std::size_t waiting = 0;
    CallbackAwaiter<std::vector<NewsPost>>::Done done;

    void arrived() {
        // The posts are moved out here, so no callback may write to them afterwards; the count
        // ensures that this is the last one.
        if (--waiting == 0) done(std::move(posts));
    }
};

}  // namespace

CallbackAwaiter<std::vector<NewsPost>> convert_feed(AppContext& app,
                                                    std::vector<zm_core::NewsItem> items,
                                                    std::uint64_t load) {
    return CallbackAwaiter<std::vector<NewsPost>>(
        [&app, items = std::move(items), load](auto done) mutable {
            auto feed = std::make_shared<FeedInConversion>();
            feed->done = std::move(done);
            // With no items no callback would ever call arrived, and the awaiting task would never
            // resume.
            if (items.empty()) return feed->done({});
            feed->posts.reserve(items.size());
            // The posts are in place before any conversion starts, because the callbacks write to
            // them by index.
            for (const auto& item : items) feed->posts.push_back(plain_post(item));
            // Set to the full count up front, 6 for three items, so that early results cannot
            // bring it to zero while requests are still being made.
            feed->waiting = 2 * items.size();
            auto& converter = app.markdown_converter();
            for (std::size_t i = 0; i < items.size(); ++i) {
                // Owners unique to this request: none is ever dropped as older.
                converter.convert(fmt::format("news:{}:{}:preview", load, i),
                                  preview_text(items[i].content), {}, [feed, i](MdBlocks blocks) {
                                      feed->posts[i].preview = std::move(blocks);
                                      feed->arrived();
                                  });
                // The body comes second because it moves the content away, which the preview has
                // to read first.
                converter.convert(fmt::format("news:{}:{}:body", load, i),
                                  std::move(items[i].content), {}, [feed, i](MdBlocks blocks) {
                                      feed->posts[i].body = std::move(blocks);
                                      feed->arrived();
                                  });
            }
        });
}

}  // namespace zm_ui::state::news
