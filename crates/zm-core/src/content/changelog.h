#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/feed_source.h"
#include "zm_core/types.h"
#include "zm_json/reader.h"
#include "zm_net/api.h"
#include "zm_rt/asio.h"

// The launcher's own changelogs: the list of versions that have one, one
// version's changelog, and the rule that opens the running version's changelog
// once after an update.
namespace zm_core::content {

// "/api/changelog/" with the version's UTF-8 bytes percent-encoded outside
// encodeURIComponent's unreserved set.
std::string changelog_path(std::string_view version);

// A changelog body read by the feeds' record rules.
std::expected<ChangelogResponse, zm_json::JsonError> read_changelog(zm_json::Value value);
// The list body: a JSON array of summaries.
std::expected<std::vector<ChangelogSummaryDto>, zm_json::JsonError> read_changelog_list(
    std::string_view body);

// A changelog; nothing when the server has none (404); any other failure,
// an unreadable body included, as an ApiError.
using ChangelogFetch = std::expected<std::optional<ChangelogResponse>, zm_net::api::ApiError>;
zm_rt::Awaitable<ChangelogFetch> fetch_changelog(FeedSource source, std::string version);

// The versions that have a changelog, in the server's order; empty on any failure.
zm_rt::Awaitable<std::vector<ChangelogSummaryDto>> fetch_changelog_list(FeedSource source);

// Which changelog a caller asked for; the WARN line of a failure names it.
enum class ChangelogAsked { Current, ByVersion };

// A changelog to show on request: none for an empty version (nothing sent)
// and for a 404; any other failure logs one WARN line and gives none.
zm_rt::Awaitable<std::optional<ChangelogResponse>> changelog_or_warn(FeedSource source,
                                                                     std::string version,
                                                                     ChangelogAsked asked);

}  // namespace zm_core::content
