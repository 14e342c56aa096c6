/*
 * Fetches a file from its own host and falls back to a mirror under the API base when that fails.
 * A URL qualifies for the mirror by its scheme and host; other URLs go straight to the plain
 * download. A host that refuses the connection is remembered in a set shared by the whole process,
 * so later downloads from it start at the mirror.
 */
#include "zm_net/mirror.h"

#include <mutex>
#include <set>

#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_security/url.h"

namespace zm_net::download {

namespace {

// Vendor hosts that refused a connection; lives for the process, never saved.
struct UnreachableHosts {
    std::mutex mutex;
    std::set<std::string> hosts;
};

UnreachableHosts& unreachable_hosts() {
    static UnreachableHosts set;
    return set;
}

}  // namespace

// Gives the host and its mirror address, or nullopt when the URL does not parse, is not https or
// has an unlisted host. With base "B//", host "h" and path "/a/b" the address is "B/mirror/h/a/b".
std::optional<std::pair<std::string, std::string>> mirror_url(
    std::string_view api_base, std::string_view file_url,
    std::span<const std::string> mirrored_hosts) {
    auto url = zm_security::url::parse(file_url);
    if (!url || url->scheme() != "https") return std::nullopt;
    const std::string host = url->host_text();
    bool mirrored = false;
    // The match is exact: a subdomain of a listed host does not count.
    for (const auto& candidate : mirrored_hosts) mirrored = mirrored || host == candidate;
    if (!mirrored) return std::nullopt;
    while (api_base.ends_with('/')) api_base.remove_suffix(1);
    return std::pair{host, std::string(api_base) + "/mirror/" + host + url->path()};
}

bool host_marked_unreachable(const std::string& host) {
    auto& set = unreachable_hosts();
    std::lock_guard lock(set.mutex);
    return set.hosts.contains(host);
}

// True just for the call that adds the host, so of several downloads failing at once a single one
// reports it.
bool mark_host_unreachable(const std::string& host) {
    auto& set = unreachable_hosts();
    std::lock_guard lock(set.mutex);
    return set.hosts.insert(host).second;
}

zm_rt::Awaitable<std::expected<void, DownloadError>> download_with_mirror(
    const HttpClients& http, std::string api_base, std::string url, std::filesystem::path dest,
    ProgressCallback progress, DownloadOptions options) {
    // The destination's folder is made, when missing, as the file is created.
    zm_log::debug("[Client] Downloading file from: {} to: {}", url, zm_paths::path_display(dest));
    auto mirror = mirror_url(api_base, url, http.mirrored_hosts);
    if (!mirror) {
        co_return co_await download_attempts(http, std::move(url), std::move(dest),
                                             std::move(progress), std::move(options));
    }
    auto& [host, mirror_target] = *mirror;
    if (host_marked_unreachable(host)) {
        co_return co_await download_attempts(http, mirror_target, std::move(dest),
                                             std::move(progress), std::move(options));
    }

    // One direct try is enough, since the mirror follows; the caller's own attempt limit stays in
    // `options` for it.
    DownloadOptions direct = options;
    direct.max_attempts = 1;
    if (options.cancel) direct.cancel = options.cancel->child();
    // `dest` and `progress` are copied here because the mirror download still needs them.
    auto first = co_await download_attempts(http, url, dest, progress, std::move(direct));
    if (first) co_return first;
    if (first.error().is_cancelled()) co_return first;
    const auto* network = std::get_if<DownloadError::Network>(&first.error().reason);
    // Other failures, such as a broken transfer, send this file to the mirror but leave the host
    // unmarked.
    if (network != nullptr && network->connect && mark_host_unreachable(host)) {
        zm_log::warn("[Client] {} unreachable ({}), downloading its files via mirror {}", host,
                     first.error().display(), api_base);
    } else {
        zm_log::warn("[Client] {} failed ({}), retrying via mirror", url, first.error().display());
    }
    co_return co_await download_attempts(http, mirror_target, std::move(dest), std::move(progress),
                                         std::move(options));
}

}  // namespace zm_net::download
