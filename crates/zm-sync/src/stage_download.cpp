/*
 * Picks the digest a listed file must match, packs a download request with its retry limit, and
 * turns a finished download into a progress report for the session.
 */
#include "zm_sync/stage_download.h"

#include <utility>

#include "zm_sync/retry_budget.h"
#include "zm_sync/stage_downloads.h"

namespace zm_sync {

std::optional<ExpectedDigest> expected_hash(const FileMap& files, std::string_view key) {
    const FileEntry* entry = files.find(key);
    if (entry == nullptr) return std::nullopt;
    // SHA-256 wins when both digests are given. An empty string counts as absent, so an entry with
    // sha256 "" and a filled sha1 yields the SHA-1.
    if (entry->sha256 && !entry->sha256->empty())
        return ExpectedDigest{*entry->sha256, zm_hash::HashKind::Sha256};
    if (entry->sha1 && !entry->sha1->empty())
        return ExpectedDigest{*entry->sha1, zm_hash::HashKind::Sha1};
    return std::nullopt;
}

zm_net::secure::VerifiedDownload stage_file_download(std::optional<std::string> expected,
                                                     zm_hash::HashKind kind, std::string url,
                                                     std::filesystem::path dest,
                                                     std::string label) {
    zm_net::secure::VerifiedDownload download;
    download.expected = std::move(expected);
    download.kind = kind;
    download.url = std::move(url);
    download.dest = std::move(dest);
    download.label = std::move(label);
    download.options.max_attempts = retry::kTransferAttempts;
    return download;
}

void StageDownloads::report_finished(std::string title, ProgressStage stage) {
    SyncProgress report;
    report.title = std::move(title);
    // fetch_add returns the count before the addition, so the + 1 makes the first finished
    // download report 1, and downloads that end together still report different numbers.
    report.done = finished.fetch_add(1) + 1;
    report.total = total;
    report.stage = stage;
    session->report(std::move(report));
}

}  // namespace zm_sync
