#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zm_net/download.h"

namespace zm_net::download {

// (host, mirror URL) when `file_url` is an https URL on one of `mirrored_hosts`:
// the API base, "/mirror/", the host and the file's path (query dropped).
std::optional<std::pair<std::string, std::string>> mirror_url(
    std::string_view api_base, std::string_view file_url,
    std::span<const std::string> mirrored_hosts);

// Whether a vendor host refused a connection earlier in this process; its files
// then go to the mirror directly.
bool host_marked_unreachable(const std::string& host);

// Marks the host; true when it was not marked before.
bool mark_host_unreachable(const std::string& host);

// download_attempts with, for the vendor hosts the clients mirror
// (HttpClients::mirrored_hosts), one direct try before the mirror takes over.
zm_rt::Awaitable<std::expected<void, DownloadError>> download_with_mirror(
    const HttpClients& http, std::string api_base, std::string url, std::filesystem::path dest,
    ProgressCallback progress, DownloadOptions options);

}  // namespace zm_net::download
