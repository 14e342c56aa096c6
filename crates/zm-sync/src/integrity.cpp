/*
 * Runs the periodic integrity check: reads the marker of the last run, builds a list of pinned
 * files from the manifest, hashes them in parallel and deletes those that fail. A run that gets
 * through the list writes its start time to the marker and saves the hash cache. Each task returns
 * its own outcome, and the totals are added up only after all of them are back, so the tasks share
 * no counters.
 */
#include "integrity.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "plain_file.h"
#include "zm_hash/digest.h"
#include "zm_log/logger.h"
#include "zm_paths/read.h"
#include "zm_paths/stat.h"
#include "zm_paths/text.h"
#include "zm_rt/blocking.h"
#include "zm_rt/parallel.h"
#include "zm_security/safe_join.h"
#include "zm_sync/managed_name.h"

namespace zm_sync::integrity {

namespace {

namespace fs = std::filesystem;
using Kind = FileOutcome::Kind;

// The whole trimmed text has to be one finite number: "1700000000000" with a line break after it
// is accepted, while "12x", "inf" and blank text are not.
std::optional<double> parse_marker(std::string_view text) {
    const std::string trimmed(zm_paths::trim_white_space(text));
    if (trimmed.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

// The `managed` flag picks how a key becomes a path. Entries without a SHA-256 are skipped,
// because the check has nothing to compare them with and must not delete them.
void collect_expected_files(std::vector<CheckItem>& items, const fs::path& folder,
                            const FileMap& files, bool managed) {
    for (const auto& [key, entry] : files) {
        if (!entry.sha256 || entry.sha256->empty()) continue;
        auto path = managed ? managed_path(folder, key) : zm_security::safe_join(folder, key);
        if (!path) continue;
        items.push_back({std::move(*path), *entry.sha256});
    }
}

// Client, libraries and natives lie under the data directory, mods and resource packs under the
// game directory; swapping the two would make files look missing and go unchecked.
std::vector<CheckItem> expected_files(const FileManifest& manifest, const fs::path& data_dir,
                                      const fs::path& game_dir) {
    std::vector<CheckItem> items;
    if (manifest.client && manifest.client->sha256 && !manifest.client->sha256->empty()) {
        items.push_back({data_dir / "client" / "client.jar", *manifest.client->sha256});
    }
    collect_expected_files(items, data_dir / "libraries", manifest.libraries, false);
    collect_expected_files(items, data_dir / "natives", manifest.natives, false);
    collect_expected_files(items, game_dir / "mods", manifest.mods, true);
    collect_expected_files(items, game_dir / "resourcepacks", manifest.resourcepacks, true);
    return items;
}

// An absent or unreadable marker makes the check due. With a marker of 1000, it is due from
// 604801000 on and not yet at 604800999.
bool check_due(const std::optional<std::string>& marker, double now_ms) {
    if (!marker) return true;
    const auto last = parse_marker(*marker);
    return !last || now_ms - *last >= kIntervalMs;
}

zm_rt::Awaitable<std::expected<FileOutcome, SyncError>> check_file_task(
    CheckItem item, zm_rt::CancellationToken cancel,
    std::shared_ptr<zm_hash::cache::HashCache> cache) {
    // Looked at once, before the file is touched; a task past this point finishes its file.
    if (cancel.is_cancelled()) co_return std::unexpected(SyncError::cancelled());
    const auto status = zm_paths::stat_file(item.path);
    if (!status) co_return FileOutcome{Kind::Missing, 0};
    // Hashed directly from the file and not looked up in the cache, so damage that leaves size and
    // time unchanged is still found. The fresh digest is then recorded for later lookups.
    auto digest = co_await zm_hash::digest::digest_file(item.path, zm_hash::HashKind::Sha256);
    if (digest) {
        if (cache) cache->record_file(item.path, *status, zm_hash::HashKind::Sha256, *digest);
        if (zm_paths::digests_equal(*digest, item.sha256)) {
            co_return FileOutcome{Kind::Intact, status->size};
        }
    }
    // Reached by a wrong digest and also by a file that could not be hashed; both are deleted.
    const std::string shown = zm_paths::path_display(item.path);
    zm_log::warn("[Integrity] Mismatch, removing: {}", shown);
    auto remove = [path = item.path]() -> std::error_code {
        std::error_code ec;
        fs::remove(path, ec);
        return ec;
    };
    auto removed = co_await zm_rt::spawn_blocking(std::move(remove));
    // Two layers of failure: the outer one means the blocking task itself did not complete, the
    // inner error code comes from the deletion. Either is only logged.
    if (!removed) {
        zm_log::warn("[Integrity] Failed to remove {}: {}", shown, removed.error().display());
    } else if (*removed) {
        zm_log::warn("[Integrity] Failed to remove {}: {}", shown,
                     zm_paths::SysError::from_errno(removed->value()).text());
    }
    co_return FileOutcome{Kind::Removed, status->size};
}

void write_last_check_marker(const fs::path& data_dir, double start_ms) {
    std::int64_t whole = 0;
    if (std::isnan(start_ms)) {
        whole = 0;
    } else if (start_ms >= 9223372036854775808.0) {
        whole = std::numeric_limits<std::int64_t>::max();
    } else if (start_ms < -9223372036854775808.0) {
        whole = std::numeric_limits<std::int64_t>::min();
    } else {
        whole = static_cast<std::int64_t>(start_ms);
    }
    (void)write_plain_file(data_dir / kMarker, std::to_string(whole));
}

zm_rt::Awaitable<std::expected<void, SyncError>> run_scheduled_check(
    std::shared_ptr<session::SyncSession> session, FileManifest manifest) {
    // Taken once at the start and used both for the due test and for the new marker, so the
    // interval runs from start to start, however long the hashing takes.
    const double now = static_cast<double>(session->now_ms());
    auto read_marker = [path = session->data_dir / kMarker]() -> std::optional<std::string> {
        auto text = zm_paths::read_to_string(path);
        if (!text) return std::nullopt;
        return std::move(*text);
    };
    auto marker = co_await zm_rt::spawn_blocking(std::move(read_marker));
    if (!check_due(marker ? *marker : std::nullopt, now))
        co_return std::expected<void, SyncError>{};

    session->report(
        SyncProgress::make("Проверка целостности файлов...", ProgressStage::Checking, 1));
    const auto started = std::chrono::steady_clock::now();
    std::vector<CheckItem> items = expected_files(manifest, session->data_dir, session->game_dir);
    auto work = [cancel = session->cancel, cache = session->hash_cache](const CheckItem& item) {
        return check_file_task(item, cancel, cache);
    };
    // Gives an item whose task broke down an error outcome, so that it ends the run in the loop
    // below instead of vanishing from the results.
    auto lost = [](const CheckItem&, const zm_rt::TaskFailure& failure) {
        return std::expected<FileOutcome, SyncError>(
            std::unexpected(SyncError::other(failure.display())));
    };
    // Bounds how many files are hashed at a time, and stays at least one even if the reported
    // parallelism is 0.
    const std::size_t permits = std::max<std::size_t>(zm_hash::digest::digest_parallelism(), 1);
    auto outcomes =
        co_await zm_rt::run_bounded(std::move(items), permits, std::move(work), std::move(lost));
    std::size_t files = 0, removed = 0;
    std::uint64_t bytes = 0;
    for (auto& outcome : outcomes) {
        // The first error returns before the marker is written, so the check is still due on the
        // next run. Files deleted by then stay deleted.
        if (!outcome) co_return std::unexpected(std::move(outcome.error()));
        // Missing files are left out of the counts and sizes; their absence is no error here.
        if (outcome->kind == Kind::Missing) continue;
        ++files;
        bytes += outcome->size;
        if (outcome->kind == Kind::Removed) ++removed;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    zm_log::info("[Perf] sync integrity: {} file(s), {:.0f} MB, {} ms", files,
                 static_cast<double>(bytes) / 1048576.0, elapsed.count());
    zm_log::info("[Integrity] Scheduled check complete, removed {} file(s)", removed);
    // Owns copies of what it needs, since it runs on a blocking thread. Its result is ignored: a
    // marker that could not be written only means that the check comes round again sooner.
    auto finish = [data_dir = session->data_dir, now, cache = session->hash_cache] {
        // A fresh installation checks before anything made the data directory.
        std::error_code ec;
        std::filesystem::create_directories(data_dir, ec);
        write_last_check_marker(data_dir, now);
        if (cache) cache->save();
    };
    (void)co_await zm_rt::spawn_blocking(std::move(finish));
    co_return std::expected<void, SyncError>{};
}

}  // namespace zm_sync::integrity
