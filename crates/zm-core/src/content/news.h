#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/feed_source.h"
#include "zm_core/types.h"
#include "zm_json/reader.h"
#include "zm_net/api.h"
#include "zm_rt/asio.h"

// The news column's posts, relayed by the launcher API from the project's
// Discord channel, made ready for display.
namespace zm_core::content {

// One file attached to a post, as the server sends it.
struct NewsAttachment {
    std::string url;
    std::optional<std::string> filename;
    std::int64_t size = 0;
    std::optional<std::string> content_type;
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> height;
    bool is_video = false;
};

// The news of "/api/news"; every failure gives an empty list and one ERROR line.
zm_rt::Awaitable<std::vector<NewsItem>> fetch_news(FeedSource source);

// The body of "/api/news" read and turned into items; a malformed post makes
// the whole body unreadable.
std::expected<std::vector<NewsItem>, zm_json::JsonError> read_news(std::string_view body);

// The post's first line that is neither blank nor an "@everyone" ping, as
// written, cut to 100 UTF-16 units; else "Новость {position + 1}".
std::string news_title(std::string_view content, std::size_t position);

// "5 марта 2025 г." in the machine's time zone, or "Invalid Date" for a time
// outside the calendar.
std::string news_date_text(std::int64_t milliseconds);

bool is_image_attachment(const NewsAttachment& attachment);
bool is_file_attachment(const NewsAttachment& attachment);

}  // namespace zm_core::content
