#include "zm_sync/stage_download.h"

namespace zm_sync {

std::optional<ExpectedDigest> expected_hash(const FileMap& files, std::string_view key) {
    const FileEntry* entry = files.find(key);
    if (entry == nullptr) return std::nullopt;
    if (entry->sha256 && !entry->sha256->empty())
        return ExpectedDigest{*entry->sha256, zm_hash::HashKind::Sha256};
    if (entry->sha1 && !entry->sha1->empty())
        return ExpectedDigest{*entry->sha1, zm_hash::HashKind::Sha1};
    return std::nullopt;
}

zm_net::secure::VerifiedDownload stage_request(StageDownload download,
                                               std::shared_ptr<zm_hash::cache::HashCache> cache,
                                               const zm_rt::CancellationToken& cancel) {
    zm_net::secure::VerifiedDownload request;
    request.url = std::move(download.url);
    request.dest = std::move(download.target);
    request.expected = std::move(download.expected);
    request.kind = download.kind;
    request.label = std::move(download.label);
    request.progress = std::move(download.progress);
    request.options.request_timeout = kStageResponseTimeout;
    request.options.chunk_timeout = kStageChunkTimeout;
    request.options.cancel = cancel;
    request.options.max_attempts = download.attempts;
    request.cache = std::move(cache);
    request.cancel = cancel;
    return request;
}

}  // namespace zm_sync
