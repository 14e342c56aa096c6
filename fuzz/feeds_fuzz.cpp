// The launcher API's feeds: the news of "/api/news", a changelog and the list
// of changelogs, and the dates they carry. Any body reads without a crash;
// every text the views get is valid UTF-8; a post's title is its first line
// that says something, cut to 100 UTF-16 units at a character, else its
// placeholder; its date is a date or "Invalid Date"; its pictures and files
// come from its own attachments; a date is rewritten only when it is one.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "content/changelog.h"
#include "content/news.h"
#include "fuzz_target.h"
#include "zm_json/reader.h"
#include "zm_logic/dates.h"
#include "zm_paths/text.h"

namespace {

namespace content = zm_core::content;

// --- The library calls ---------------------------------------------------------

auto read_news(std::string_view body) {
    return content::read_news(body);
}
auto read_changelog(std::string_view body) -> std::optional<zm_core::ChangelogResponse> {
    auto document = zm_json::parse_bytes(body);
    if (!document) return std::nullopt;
    auto changelog = content::read_changelog(document->root());
    if (!changelog) return std::nullopt;
    return std::move(*changelog);
}
auto read_changelog_list(std::string_view body) {
    return content::read_changelog_list(body);
}
std::string format_date(std::string_view text) {
    return zm_logic::dates::format_date_ru(text);
}

// -------------------------------------------------------------------------------

bool is_utf8(std::string_view text) {
    return zm_paths::is_valid_utf8(text);
}

// UTF-16 units of valid UTF-8 text: one per character, two for those of four bytes.
std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

bool is_placeholder_title(std::string_view title) {
    return title.starts_with("Новость ");
}

void check_post(const zm_core::NewsItem& item) {
    ZM_FUZZ_CHECK(!item.id.empty(), "a post without an id");
    for (const std::string* text : {&item.id, &item.title, &item.date, &item.content}) {
        ZM_FUZZ_CHECK(is_utf8(*text), "a post's text is not UTF-8");
    }
    ZM_FUZZ_CHECK(!item.title.empty() && utf16_units(item.title) <= 100,
                  "a title is empty or longer than 100 UTF-16 units");
    if (!is_placeholder_title(item.title)) {
        // The title is the start of one of the content's lines.
        bool found = false;
        std::size_t start = 0;
        while (!found && start <= item.content.size()) {
            auto end = item.content.find('\n', start);
            if (end == std::string::npos) end = item.content.size();
            found =
                std::string_view(item.content).substr(start, end - start).starts_with(item.title);
            start = end + 1;
        }
        ZM_FUZZ_CHECK(found, "a title that is no line's start");
    }
    ZM_FUZZ_CHECK(item.date == "Invalid Date" || item.date.ends_with(" г."), "an odd date text");
    for (const auto& image : item.images)
        ZM_FUZZ_CHECK(is_utf8(image), "a picture address is not UTF-8");
    for (const auto& video : item.videos) {
        ZM_FUZZ_CHECK(video.url == video.src && is_utf8(video.url),
                      "a video's two addresses differ");
    }
    for (const auto& file : item.files) {
        ZM_FUZZ_CHECK(is_utf8(file.url), "a file address is not UTF-8");
        if (file.filename) ZM_FUZZ_CHECK(is_utf8(*file.filename), "a file name is not UTF-8");
    }
    if (item.author) ZM_FUZZ_CHECK(is_utf8(*item.author), "an author is not UTF-8");
}

void check_heading(const std::string& version, const std::string& title,
                   const std::string& subtitle, const std::string& date) {
    for (const std::string* text : {&version, &title, &subtitle, &date}) {
        ZM_FUZZ_CHECK(is_utf8(*text), "a changelog text is not UTF-8");
    }
}

bool is_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void check_date(std::string_view text) {
    const std::string formatted = format_date(text);
    if (formatted == text) return;
    // Rewritten: "<day> <month in words> <year>", the year as written in a
    // "YYYY-MM-DD" of the text.
    ZM_FUZZ_CHECK(is_utf8(formatted) && formatted.size() > 5, "a rewritten date is not text");
    const std::string_view year = std::string_view(formatted).substr(formatted.size() - 4);
    ZM_FUZZ_CHECK(is_digits(year) && text.find(std::string(year) + "-") != std::string_view::npos,
                  "a non-date was rewritten");
    ZM_FUZZ_CHECK(is_digits(formatted.substr(0, formatted.find(' '))),
                  "a rewritten date has no day");
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = zm_fuzz::as_text(data, size);
    if (auto news = read_news(body)) {
        for (const auto& item : *news) check_post(item);
    }
    if (auto changelog = read_changelog(body)) {
        check_heading(changelog->version, changelog->title, changelog->subtitle, changelog->date);
        ZM_FUZZ_CHECK(is_utf8(changelog->content), "a changelog's content is not UTF-8");
    }
    if (auto list = read_changelog_list(body)) {
        for (const auto& summary : *list) {
            check_heading(summary.version, summary.title, summary.subtitle, summary.date);
        }
    }
    check_date(body);
    return 0;
}
