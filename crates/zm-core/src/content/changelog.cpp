/*
 * Fetches the changelog list or one version's changelog over HTTP and decodes the JSON into
 * records. Bodies go through RecordFields, and read_heading fills the five members that the
 * summary and full records share, so the order of the name lists and the indexes must agree.
 * fetch_changelog keeps "none exists" apart from a failure, and changelog_or_warn folds both into
 * an empty result after logging the failure. The list fetch drops its errors without a log line.
 */
#include "content/changelog.h"

#include <utility>

#include "content/news.h"
#include "content/record_fields.h"
#include "zm_log/logger.h"

namespace zm_core::content {

namespace {

using zm_json::JsonError;

constexpr std::uint16_t kNotFound = 404;

// Takes an unsigned char so that bytes of 0x80 and up compare as large values, fail the ranges and
// get encoded.
bool stays_unencoded(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

// The members both records share, in declaration order.
template <class Record>
std::expected<void, JsonError> read_heading(const RecordFields& fields, Record& out) {
    // A missing version reads as empty but a null one fails the record, unlike the texts below,
    // where null also gives an empty string.
    auto version = text_or_empty(fields.at(0));
    if (!version) return std::unexpected(version.error());
    out.version = std::move(*version);
    // Index i fills texts[i] from field i + 1, since field 0 is the version: the subtitle is i = 1
    // and field 2.
    std::string* texts[] = {&out.title, &out.subtitle, &out.date};
    for (std::size_t i = 0; i < 3; ++i) {
        auto text = optional_text(fields.at(i + 1));
        if (!text) return std::unexpected(text.error());
        *texts[i] = text->value_or(std::string());
    }
    auto important = flag_or_false(fields.at(4));
    if (!important) return std::unexpected(important.error());
    out.important = *important;
    return {};
}

std::expected<ChangelogSummaryDto, JsonError> read_summary(zm_json::Value value) {
    auto fields = RecordFields::read(value, {"version", "title", "subtitle", "date", "important"});
    if (!fields) return std::unexpected(fields.error());
    ChangelogSummaryDto summary;
    if (auto ok = read_heading(*fields, summary); !ok) return std::unexpected(ok.error());
    return summary;
}

}  // namespace

std::string changelog_path(std::string_view version) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string path = "/api/changelog/";
    for (const char ch : version) {
        const auto c = static_cast<unsigned char>(ch);
        if (stays_unencoded(c)) {
            path += ch;
        } else {
            path += '%';
            // High four bits first, then the low four: '+' is 0x2B, so it becomes "%2B"; a
            // two-byte character gives two such groups.
            path += kHex[c >> 4];
            path += kHex[c & 0xF];
        }
    }
    return path;
}

std::expected<ChangelogResponse, JsonError> read_changelog(zm_json::Value value) {
    // The first five names keep read_summary's order because read_heading reads them by position;
    // content follows at index 5.
    auto fields =
        RecordFields::read(value, {"version", "title", "subtitle", "date", "important", "content"});
    if (!fields) return std::unexpected(fields.error());
    ChangelogResponse changelog;
    if (auto ok = read_heading(*fields, changelog); !ok) return std::unexpected(ok.error());
    auto content = optional_text(fields->at(5));
    if (!content) return std::unexpected(content.error());
    changelog.content = content->value_or(std::string());
    return changelog;
}

std::expected<std::vector<ChangelogSummaryDto>, JsonError> read_changelog_list(
    std::string_view body) {
    auto document = zm_json::parse_bytes(body);
    if (!document) return std::unexpected(document.error());
    auto array = document->root().array();
    if (!array) return std::unexpected(array.error());
    std::vector<ChangelogSummaryDto> list;
    list.reserve(array->size());
    for (auto element : *array) {
        auto summary = read_summary(element);
        // One unreadable summary fails the whole list; no partial list is returned.
        if (!summary) return std::unexpected(summary.error());
        list.push_back(std::move(*summary));
    }
    return list;
}

zm_rt::Awaitable<ChangelogFetch> fetch_changelog(FeedSource source, std::string version) {
    auto body =
        co_await zm_net::api::get_json(source.api, changelog_path(version), source.request_timeout);
    if (!body) {
        const auto* http = std::get_if<zm_net::api::ApiError::Http>(&body.error().reason);
        // A 404 is a success holding no changelog, so callers can take it as a settled answer and
        // not as a failed fetch.
        if (http && http->status == kNotFound) co_return std::optional<ChangelogResponse>();
        co_return std::unexpected(body.error());
    }
    zm_net::api::Decoder<ChangelogResponse> decode = read_changelog;
    auto changelog = zm_net::api::decode_body(*body, decode);
    if (!changelog) co_return std::unexpected(changelog.error());
    co_return std::optional<ChangelogResponse>(std::move(*changelog));
}

zm_rt::Awaitable<std::vector<ChangelogSummaryDto>> fetch_changelog_list(FeedSource source) {
    auto body =
        co_await zm_net::api::get_json(source.api, "/api/changelogs", source.request_timeout);
    if (!body) co_return std::vector<ChangelogSummaryDto>{};
    auto list = read_changelog_list(*body);
    if (!list) co_return std::vector<ChangelogSummaryDto>{};
    co_return std::move(*list);
}

zm_rt::Awaitable<std::optional<ChangelogResponse>> changelog_or_warn(FeedSource source,
                                                                     std::string version,
                                                                     ChangelogAsked asked) {
    if (version.empty()) co_return std::nullopt;
    // version is copied here because the log lines below still need it.
    auto fetched = co_await fetch_changelog(std::move(source), version);
    // Covers the 404 as well: the outer value is present and the inner optional is empty.
    if (fetched) co_return std::move(*fetched);
    if (asked == ChangelogAsked::Current) {
        zm_log::warn("[IPC] Failed to fetch current changelog for {}: {}", version,
                     fetched.error().display());
    } else {
        zm_log::warn("[IPC] Failed to fetch changelog for {}: {}", version,
                     fetched.error().display());
    }
    co_return std::nullopt;
}

}  // namespace zm_core::content
