/*
 * Turns the body of the news endpoint into display items with title, date, images, files and
 * videos. read_news decodes the posts in order and hands each its position, which read_post uses
 * for a missing id and a fallback title. An attachment is sorted by two independent tests, so it
 * can land among both images and files. The first bad member stops decoding, and fetch_news then
 * logs and returns an empty list.
 */
#include "content/news.h"

#include <array>
#include <utility>

#include "content/record_fields.h"
#include "content/unicode_lower.h"
#include "zm_game/crash.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"

namespace zm_core::content {

namespace {

using zm_json::JsonError;

template <class T>
using Read = std::expected<T, JsonError>;

// Takes the value of a member reader or leaves the enclosing decoder with its error.
#define ZM_TAKE(target, expr)                                \
    do {                                                     \
        auto taken_ = (expr);                                \
        if (!taken_) return std::unexpected(taken_.error()); \
        target = std::move(*taken_);                         \
    } while (false)

// The name order sets the indexes used below, and is also the order of an attachment sent as a
// JSON array.
Read<NewsAttachment> read_attachment(zm_json::Value value) {
    auto fields = RecordFields::read(
        value, {"url", "filename", "size", "contentType", "width", "height", "isVideo"});
    if (!fields) return std::unexpected(fields.error());
    NewsAttachment a;
    ZM_TAKE(a.url, text_or_empty(fields->at(0)));
    ZM_TAKE(a.filename, optional_text(fields->at(1)));
    ZM_TAKE(a.size, i64_or_zero(fields->at(2)));
    ZM_TAKE(a.content_type, optional_text(fields->at(3)));
    ZM_TAKE(a.width, optional_i32(fields->at(4)));
    ZM_TAKE(a.height, optional_i32(fields->at(5)));
    auto flag = fields->at(6);
    // Only an object can carry the alias, since an array holds its members by position, without
    // names.
    if (!value.json().is_array()) {
        // "video" is another name of the same member, so both at once repeat it.
        auto alias = value.record()->member("video");
        if (flag && alias) return std::unexpected(alias->error("duplicate field `isVideo`"));
        if (!flag) flag = alias;
    }
    ZM_TAKE(a.is_video, flag_or_false(flag));
    return a;
}

Read<std::vector<NewsAttachment>> read_attachments(const std::optional<zm_json::Value>& member) {
    std::vector<NewsAttachment> list;
    // Absent and null both mean no attachments; any other value that is not an array is an error.
    if (!member || member->is_null()) return list;
    auto array = member->array();
    if (!array) return std::unexpected(array.error());
    list.reserve(array->size());
    for (auto element : *array) {
        auto attachment = read_attachment(element);
        if (!attachment) return std::unexpected(attachment.error());
        list.push_back(std::move(*attachment));
    }
    return list;
}

Read<NewsItem> read_post(zm_json::Value value, std::size_t position) {
    auto fields = RecordFields::read(value, {"id", "content", "author", "authorAvatar", "timestamp",
                                             "channelId", "attachments", "videos"});
    if (!fields) return std::unexpected(fields.error());
    NewsItem item;
    std::optional<std::string> content;
    std::optional<std::string> channel;
    std::vector<NewsAttachment> attachments;
    std::vector<NewsAttachment> videos;
    ZM_TAKE(item.id, text_or_empty(fields->at(0)));
    ZM_TAKE(content, optional_text(fields->at(1)));
    ZM_TAKE(item.author, optional_text(fields->at(2)));
    ZM_TAKE(item.author_avatar, optional_text(fields->at(3)));
    ZM_TAKE(item.timestamp, i64_or_zero(fields->at(4)));
    ZM_TAKE(channel, optional_text(fields->at(5)));
    ZM_TAKE(attachments, read_attachments(fields->at(6)));
    ZM_TAKE(videos, read_attachments(fields->at(7)));

    // The fallback id counts from 0 and the fallback title from 1: the first post gets "0" and
    // "Новость 1".
    if (item.id.empty()) item.id = std::to_string(position);
    item.content = content.value_or(std::string());
    item.title = news_title(item.content, position);
    item.date = news_date_text(item.timestamp);
    for (auto& a : attachments) {
        // Not an either-or: "a.png" without a content type passes both tests and is listed as
        // image and file.
        if (is_image_attachment(a)) item.images.push_back(a.url);
        if (is_file_attachment(a)) {
            // A negative size becomes 0, because the cast to unsigned would turn -1 into a huge
            // number.
            item.files.push_back(
                NewsFile{a.url, a.filename, a.size < 0 ? 0 : static_cast<std::uint64_t>(a.size)});
        }
    }
    // The url fills two fields and is copied for each; the filename is used once, so it can be
    // moved.
    for (auto& v : videos) item.videos.push_back(NewsVideo{v.url, v.url, std::move(v.filename)});
    return item;
}

#undef ZM_TAKE

bool is_image_type(const std::optional<std::string>& content_type) {
    return content_type && content_type->starts_with("image/");
}

// A lower-cased text of at most this many bytes can only come from a line of
// at most as many characters, so longer lines cannot be a ping.
constexpr std::size_t kLongestPingBytes = 13 * 4;

// The length check spares long lines the lower-casing. "||@everyone||" has 13 characters, and at
// up to 4 UTF-8 bytes each the limit is 52.
bool is_ping(std::string_view trimmed) {
    if (trimmed.size() > kLongestPingBytes) return false;
    const auto lower = unicode_lower(trimmed);
    return lower == "@everyone" || lower == "||@everyone||";
}

}  // namespace

std::expected<std::vector<NewsItem>, zm_json::JsonError> read_news(std::string_view body) {
    auto document = zm_json::parse_bytes(body);
    if (!document) return std::unexpected(document.error());
    auto fields = RecordFields::read(document->root(), {"news"});
    if (!fields) return std::unexpected(fields.error());
    std::vector<NewsItem> items;
    const auto news = fields->at(0);
    // A body without news is a valid, empty feed and not an error.
    if (!news || news->is_null()) return items;
    auto posts = news->array();
    if (!posts) return std::unexpected(posts.error());
    items.reserve(posts->size());
    std::size_t position = 0;
    for (auto post : *posts) {
        auto item = read_post(post, position++);
        if (!item) return std::unexpected(item.error());
        items.push_back(std::move(*item));
    }
    return items;
}

zm_rt::Awaitable<std::vector<NewsItem>> fetch_news(FeedSource source) {
    auto body = co_await zm_net::api::get_json(source.api, "/api/news", source.request_timeout);
    if (!body) {
        zm_log::error("[IPC] Error fetching Discord news: {}", body.error().display());
        co_return std::vector<NewsItem>{};
    }
    auto items = read_news(*body);
    if (!items) {
        // The decode error is wrapped as a network error so that both log lines take their text
        // from ApiError.
        const zm_net::api::ApiError unreadable{
            zm_net::api::ApiError::Network{items.error().display()}};
        zm_log::error("[IPC] Error fetching Discord news: {}", unreadable.display());
        co_return std::vector<NewsItem>{};
    }
    co_return std::move(*items);
}

std::string news_title(std::string_view content, std::size_t position) {
    std::size_t start = 0;
    // With <= an empty content still gets one pass. When no line feed is left, end is the size and
    // start = end + 1 ends the loop. For "@everyone\nHi", end is 9, the ping is skipped, and the
    // next pass from 10 finds "Hi".
    while (start <= content.size()) {
        auto end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        const auto line = content.substr(start, end - start);
        const auto trimmed = zm_paths::trim_white_space(line);
        if (!trimmed.empty() && !is_ping(trimmed)) {
            // The untrimmed line is returned, so its leading spaces stay and count towards the 100
            // units.
            return std::string(zm_game::crash::truncate_utf16(line, 100));
        }
        start = end + 1;
    }
    return "Новость " + std::to_string(position + 1);
}

bool is_image_attachment(const NewsAttachment& a) {
    if (a.is_video) return false;
    if (a.filename) {
        static constexpr std::array<std::string_view, 7> kExtensions = {
            ".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg"};
        // Lower-casing lets "A.PNG" match; a name with none of these extensions still goes on to
        // the type and dimension tests.
        const auto lower = unicode_lower(*a.filename);
        for (const auto extension : kExtensions) {
            if (lower.ends_with(extension)) return true;
        }
    }
    if (is_image_type(a.content_type)) return true;
    return a.width.has_value() && a.height.has_value();
}

bool is_file_attachment(const NewsAttachment& a) {
    // A missing content type counts as a file when the attachment is no video, since only an
    // "image/" type rules it out.
    return !a.is_video && !is_image_type(a.content_type);
}

}  // namespace zm_core::content
