#include "state/news_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "zm_logic/markdown.h"

namespace zm_ui::state::news {

namespace {

constexpr std::size_t kPreviewUnits = 200;
constexpr std::size_t kPreviewReserveLimit = 800;
constexpr std::string_view kPreviewEnd = "...";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The UTF-8 length of the character at `pos` (1 for a stray byte).
std::size_t utf8_length(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    return std::min(length, text.size() - pos);
}

// UTF-16 units of a character by its UTF-8 length: only 4-byte ones need two.
std::size_t utf16_units(std::size_t utf8_length) {
    return utf8_length == 4 ? 2 : 1;
}

}  // namespace

std::string preview_text(std::string_view content) {
    std::size_t units = 0;
    std::size_t cut = 0;  // bytes that fit within the limit
    bool split_pair = false;
    for (std::size_t pos = 0; pos < content.size();) {
        const std::size_t length = utf8_length(content, pos);
        const std::size_t need = utf16_units(length);
        if (units + need > kPreviewUnits) {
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

NewsPost convert_post(const zm_core::NewsItem& item) {
    namespace md = zm_logic::markdown;
    NewsPost post;
    if (!item.title.empty()) post.title = md::strip_markdown(item.title);
    post.date = item.date;
    post.preview = md::render_markdown(preview_text(item.content));
    post.body = md::render_markdown(item.content);
    if (!item.images.empty()) post.cover = md::safe_link_url(item.images.front());
    for (std::size_t i = 0; i < item.images.size(); ++i) {
        // Rejected images keep their numbers counted.
        if (auto url = md::safe_link_url(item.images[i])) {
            post.images.emplace_back(static_cast<std::uint32_t>(i + 1), std::move(*url));
        }
    }
    return post;
}

std::vector<NewsPost> convert_posts(const std::vector<zm_core::NewsItem>& items) {
    std::vector<NewsPost> posts;
    posts.reserve(items.size());
    for (const auto& item : items) posts.push_back(convert_post(item));
    return posts;
}

}  // namespace zm_ui::state::news
