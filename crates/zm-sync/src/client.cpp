/*
 * Keeps client.jar in step with the client record. sync_client hashes an existing jar through the
 * session's hash cache, replaces it when it is absent or differs, then extracts version.json on a
 * blocking thread. Two sources share the work: the record says whether the jar is current and
 * gives the URL, while the manifest gives the digest a download has to match. Extraction has its
 * own test, a marker holding the jar's size and time, so it can run again without a download.
 */
#include "client.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "plain_file.h"
#include "zm_hash/cache.h"
#include "zm_log/logger.h"
#include "zm_paths/atomic_write.h"
#include "zm_paths/read.h"
#include "zm_paths/text.h"
#include "zm_rt/blocking.h"
#include "zm_sync/retry_budget.h"
#include "zm_sync/stage_download.h"
#include "zm_sync/zipx.h"

namespace zm_sync::client {

namespace {

namespace fs = std::filesystem;
using Outcome = std::expected<void, SyncError>;

// Bytes per megabyte in the progress text: 52428800 bytes are shown as 50.0.
constexpr double kMiB = 1048576.0;
constexpr const char* kRecordWithoutUrl =
    "Запись клиента /meta/client не содержит URL для загрузки client.jar";
constexpr auto kReportInterval = std::chrono::milliseconds(100);

// Halves go up, also below zero: 1.5 gives 2 and -1.5 gives -1. NaN becomes 0, and values outside
// the 64-bit range are clamped, because casting such a double to an integer is undefined
// behaviour.
std::int64_t rounded_ms(double mtime_ms) {
    if (std::isnan(mtime_ms)) return 0;
    const double rounded = std::floor(mtime_ms + 0.5);
    // As a double this literal is rounded to 2^63, one more than the largest int64, so the test
    // has to be >= and not >.
    if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

// The digest kind the client record checks the jar by, if any.
std::optional<zm_hash::HashKind> record_kind(const std::optional<ClientFile>& record) {
    // An empty digest string counts as absent: a record with an empty sha256 and a filled sha1 is
    // checked by SHA-1.
    if (record && record->sha256 && !record->sha256->empty()) return zm_hash::HashKind::Sha256;
    if (record && record->sha1 && !record->sha1->empty()) return zm_hash::HashKind::Sha1;
    return std::nullopt;
}

// Whether the jar still matches the client record. The record's SHA-256 wins;
// without one its SHA-1 decides. Both compare without regard to letter case: a
// record that writes its digest in upper case must not cost a download per run.
zm_rt::Awaitable<bool> jar_is_current(std::shared_ptr<session::SyncSession> session,
                                      const std::optional<ClientFile>& record,
                                      const fs::path& jar) {
    const auto kind = record_kind(record);
    if (!kind) co_return false;  // nothing to compare with: the manifest decides the download
    // record_kind names a kind only after seeing that field filled, so neither dereference can
    // meet an empty optional.
    const std::string& expected =
        *kind == zm_hash::HashKind::Sha256 ? *record->sha256 : *record->sha1;
    JarCheckProgress progress(session);
    auto digest = co_await zm_hash::cache::digest_cached(session->hash_cache, jar, *kind,
                                                         std::move(progress));
    // Saved before the comparison, so the cache is written whether or not the jar turns out to be
    // current.
    co_await zm_hash::cache::save_async(session->hash_cache);
    // A jar that could not be hashed counts as outdated, which leads to a download instead of
    // ending the stage with an error.
    co_return digest.has_value() && zm_paths::digests_equal(*digest, expected);
}

// Settles the expected digest first, then the URL, and only then touches the disk. A jar refused
// for lack of either leaves no new folder behind.
zm_rt::Awaitable<Outcome> download_jar(std::shared_ptr<session::SyncSession> session,
                                       const std::optional<ClientFile>& record,
                                       const fs::path& client_dir) {
    auto manifest = co_await session->manifest();
    if (!manifest) co_return std::unexpected(std::move(manifest.error()));
    const auto& entry = manifest->client;
    zm_net::secure::VerifiedDownload download;
    if (entry && entry->sha256 && !entry->sha256->empty()) {
        download.expected = entry->sha256;
        download.kind = zm_hash::HashKind::Sha256;
    } else if (entry && entry->sha1 && !entry->sha1->empty()) {
        download.expected = entry->sha1;
        download.kind = zm_hash::HashKind::Sha1;
    } else {
        // Without a digest in the manifest there is nothing to verify the download against, so it
        // is refused before any transfer, even if the record has a digest of its own.
        co_return std::unexpected(SyncError{SyncError::ClientNotInManifest{}});
    }
    // Without a URL every attempt would only be refused by the URL policy.
    if (!record || !record->url || record->url->empty()) {
        co_return std::unexpected(SyncError::other(kRecordWithoutUrl));
    }
    if (auto made = co_await create_folder_off_worker(client_dir); !made) {
        co_return std::unexpected(SyncError{std::move(made.error())});
    }
    download.url = *record->url;
    download.dest = client_dir / kJarName;
    download.label = kJarName;
    download.options.max_attempts = retry::kTransferAttempts;
    // Kind and path are copied out here because the request is moved away two lines below, yet
    // both are needed after the transfer.
    const zm_hash::HashKind verified_kind = download.kind;
    const fs::path jar = download.dest;
    auto fetched = co_await session->download_verified(std::move(download));
    if (!fetched) co_return std::unexpected(SyncError{std::move(fetched.error())});
    // The next check reads the record's digest; with that one cached too, an
    // unchanged jar is never read again.
    if (const auto checked = record_kind(record); checked && *checked != verified_kind) {
        (void)co_await zm_hash::cache::digest_cached(session->hash_cache, jar, *checked);
    }
    co_return Outcome{};
}

}  // namespace

// A jar of 2048 bytes modified at 1500.5 ms gives "2048:1501". The text is compared as a whole
// with the marker, so changing the format makes each existing marker stale and causes one more
// extraction.
std::string jar_fingerprint(const zm_paths::FileStat& jar) {
    return std::to_string(jar.size) + ":" + std::to_string(rounded_ms(jar.mtime_ms));
}

// The limiter sits behind a shared pointer so that copies of this callable share one clock and one
// lock; a mutex held directly would also make the class impossible to copy.
JarCheckProgress::JarCheckProgress(std::shared_ptr<session::SyncSession> session)
    : session_(std::move(session)), limiter_(std::make_shared<Limiter>()) {
    // One interval in the past, so that the first report always passes.
    limiter_->last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
}

void JarCheckProgress::operator()(std::uint64_t done, std::uint64_t total, std::uint32_t percent) {
    // Held until the report has been handed over, so that callers on several threads pass the time
    // test and report one at a time.
    std::lock_guard lock(limiter_->mutex);
    const auto now = std::chrono::steady_clock::now();
    // After a report at 0 ms, one at 40 ms is dropped and one at 120 ms passes. Dropped calls
    // leave `last` alone; otherwise a quick series of calls could hold back the reports until the
    // end.
    if (percent < 100 && now - limiter_->last < kReportInterval) return;
    limiter_->last = now;
    SyncProgress report = SyncProgress::make(
        fmt::format("Проверка client.jar ({:.1f}/{:.1f} МБ)", static_cast<double>(done) / kMiB,
                    static_cast<double>(total) / kMiB),
        ProgressStage::Checking, 100);
    report.percent = percent;
    // The bar counts in percent, to go with the 100 passed to make; the byte counts appear only in
    // the text.
    report.done = percent;
    session_->report(std::move(report));
}

void extract_version_json_blocking(const fs::path& client_dir) {
    const fs::path jar = client_dir / kJarName;
    const fs::path record = client_dir / kVersionJson;
    const fs::path marker = client_dir / kVersionMarker;
    const auto st = zm_paths::stat_file(jar);
    if (!st) return;
    // Taken before the archive is opened. If the jar is replaced during extraction, the marker
    // describes the earlier jar and the next run extracts again.
    const std::string fingerprint = jar_fingerprint(*st);
    // Both conditions are needed: with version.json deleted, a matching marker alone must not stop
    // the extraction.
    if (zm_paths::stat_file(record)) {
        if (auto source = zm_paths::read_to_string(marker);
            source && zm_paths::trim_white_space(*source) == fingerprint) {
            return;
        }
    }
    // Each failure from here on returns before the marker is written, so the next run tries again.
    auto archive = zipx::open_archive(jar);
    if (!archive) {
        zm_log::error("[UpdateController] Failed to extract version.json: {}",
                      archive.error().display());
        return;
    }
    const auto index = archive->find(kVersionJson);
    std::optional<zipx::ZipEntry> entry;
    if (index) {
        // An entry that is listed but cannot be opened is handled below like one that is not
        // there.
        if (auto opened = archive->open_entry(*index)) entry = std::move(*opened);
    }
    if (!entry) {
        zm_log::warn("[UpdateController] version.json not found inside client.jar");
        return;
    }
    auto bytes = entry->read_all();
    if (!bytes) {
        zm_log::error("[UpdateController] Failed to extract version.json: {}",
                      bytes.error().display());
        return;
    }
    // Atomic: a write that fails leaves the old record or none, never a cut one
    // that the marker would then vouch for.
    if (!zm_paths::write_atomic(record, *bytes)) return;
    (void)write_plain_file(marker, fingerprint);
    zm_log::info("[UpdateController] version.json extracted from client.jar");
}

// A client record is required for success: when the query succeeds but holds none, no jar counts
// as current and download_jar ends in an error.
zm_rt::Awaitable<std::expected<void, SyncError>> sync_client(
    std::shared_ptr<session::SyncSession> session) {
    auto record = co_await session->client_file();
    if (!record) co_return std::unexpected(std::move(record.error()));
    SyncProgress checking =
        SyncProgress::make("Проверка client.jar...", ProgressStage::Checking, 100);
    checking.percent = 0.0;
    session->report(std::move(checking));

    const fs::path client_dir = session->data_dir / kClientDir;
    const fs::path jar = client_dir / kJarName;
    bool current = false;
    if (zm_paths::stat_file(jar)) current = co_await jar_is_current(session, *record, jar);
    if (!current) {
        auto downloaded = co_await download_jar(session, *record, client_dir);
        // A failed download ends the stage here, so nothing is extracted from an outdated jar that
        // may still be in place.
        if (!downloaded) co_return downloaded;
    }

    if (zm_paths::stat_file(jar)) {
        // The lambda owns a copy of the folder path for its run on another thread. Its result is
        // dropped: a missing version.json does not fail the stage.
        auto extract = [client_dir] { extract_version_json_blocking(client_dir); };
        (void)co_await zm_rt::spawn_blocking(std::move(extract));
    }
    co_return Outcome{};
}

}  // namespace zm_sync::client
