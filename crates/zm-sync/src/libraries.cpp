/*
 * Brings the libraries folder in line with the session's library list, first by planning and then
 * by applying the plan. plan_libraries filters the list and compares it with the disk, touching no
 * library file. sync_libraries takes a plan, removes stale files and downloads what is needed. Two
 * sources of digests are in play: the list's decides whether a file on disk is current, the
 * manifest's what a download must match. The hash cache in the session is shared by both halves.
 */
#include "zm_sync/libraries.h"

#include <chrono>

#include "plain_file.h"
#include "zm_hash/cache.h"
#include "zm_hash/remove.h"
#include "zm_log/logger.h"
#include "zm_paths/stat.h"
#include "zm_paths/text.h"
#include "zm_rt/blocking.h"
#include "zm_rt/parallel.h"
#include "zm_security/safe_join.h"
#include "zm_sync/stage_download.h"

namespace zm_sync::libraries {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Outcome = std::expected<void, SyncError>;

constexpr std::size_t kCheckPermits = 8;
constexpr std::size_t kDownloadWindow = 8;
// In bytes, for files listed with neither a size nor a digest: one of 1000 bytes is kept, one of
// 999 is fetched again.
constexpr std::uint64_t kUndigestedMinimum = 1000;

std::int64_t ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The digest the list gives the entry: its SHA-256 when not empty, else its SHA-1.
std::optional<ExpectedDigest> listed_digest(const LibraryFile& entry) {
    if (entry.sha256 && !entry.sha256->empty()) {
        return ExpectedDigest{*entry.sha256, zm_hash::HashKind::Sha256};
    }
    if (entry.sha1 && !entry.sha1->empty()) {
        return ExpectedDigest{*entry.sha1, zm_hash::HashKind::Sha1};
    }
    return std::nullopt;
}

}  // namespace

std::vector<LibraryFile> retain_for_platform(std::vector<LibraryFile> list) {
    std::erase_if(list, [](const LibraryFile& entry) {
        // A natives entry goes even if its platform is "osx", as the name alone decides. An entry
        // without a platform is meant for all and stays.
        return entry.name.find(":natives-") != std::string::npos ||
               (entry.platform && *entry.platform != "osx");
    });
    return list;
}

std::expected<fs::path, zm_security::ArchivePathError> library_path(const fs::path& dir,
                                                                    const std::string& file_name) {
    // The check and the download both build their path here, so they agree on where an entry lies
    // and which names are refused.
    auto joined = zm_security::safe_join(dir, file_name);
    if (!joined) return joined;
    // "", "." or "a/..": the folder itself is no file of the list.
    if (*joined == dir) {
        return std::unexpected(zm_security::ArchivePathError::unsafe_file_name(file_name));
    }
    return joined;
}

// Tests run from cheap to costly: name, presence, size, then digest, so a file of the wrong size
// is not hashed. The parameters are taken by value because the coroutine needs them across its
// suspension.
zm_rt::Awaitable<LibraryCheck> check_library_task(LibraryFile entry, fs::path dir,
                                                  std::shared_ptr<session::SyncSession> session) {
    using Kind = LibraryCheck::Kind;
    auto path = library_path(dir, entry.file_name);
    // A refused name is no error yet. It counts as missing, and download_library_task then meets
    // the same refusal and reports it.
    if (!path) co_return LibraryCheck{Kind::Missing, {}};
    const auto st = zm_paths::stat_file(*path);
    if (!st) co_return LibraryCheck{Kind::Missing, {}};
    const LibraryCheck mismatch{Kind::Mismatch, *path};
    // A size of zero or less means that none is known. Testing for that first also keeps a
    // negative number out of the unsigned cast.
    if (entry.size > 0 && static_cast<std::uint64_t>(entry.size) != st->size) co_return mismatch;

    const std::optional<ExpectedDigest> expected = listed_digest(entry);
    if (!expected) {
        // A listed size has already matched at this point and is enough. Without one, a file of
        // 400 bytes is a mismatch and one of 4000 is kept.
        const bool kept = entry.size > 0 || st->size >= kUndigestedMinimum;
        co_return kept ? LibraryCheck{Kind::UpToDate, {}} : mismatch;
    }
    auto digest =
        co_await zm_hash::cache::digest_cached(session->hash_cache, *path, expected->kind);
    // A file that cannot be hashed is missing and not a mismatch, so it is downloaded without
    // being put on the removal list.
    if (!digest) co_return LibraryCheck{Kind::Missing, {}};
    co_return zm_paths::digests_equal(*digest, expected->digest) ? LibraryCheck{Kind::UpToDate, {}}
                                                                 : mismatch;
}

zm_rt::Awaitable<std::expected<LibrariesPlan, SyncError>> plan_libraries(
    std::shared_ptr<session::SyncSession> session) {
    const auto started = Clock::now();
    auto list = co_await session->libraries();
    if (!list) co_return std::unexpected(std::move(list.error()));
    const std::int64_t list_ms = ms_since(started);
    const fs::path dir = session->data_dir / kLibrariesDir;
    std::vector<LibraryFile> kept = retain_for_platform(std::move(*list));

    LibrariesPlan plan;
    // With no folder there is nothing to compare, so the whole filtered list is downloaded.
    if (!zm_paths::stat_file(dir)) {
        plan.to_download = std::move(kept);
    } else {
        auto work = [dir, session](const LibraryFile& entry) {
            return check_library_task(entry, dir, session);
        };
        // A check that ended without an answer leaves the download to find out.
        auto lost = [](const LibraryFile&, const zm_rt::TaskFailure&) {
            return LibraryCheck{LibraryCheck::Kind::Missing, {}};
        };
        // The checks get a copy because kept is still needed: answers are matched to entries by
        // index, checks[i] to kept[i], which relies on run_bounded returning them in input order.
        std::vector<LibraryFile> items = kept;
        auto checks = co_await zm_rt::run_bounded(std::move(items), kCheckPermits, std::move(work),
                                                  std::move(lost));
        for (std::size_t i = 0; i < kept.size(); ++i) {
            switch (checks[i].kind) {
                case LibraryCheck::Kind::UpToDate:
                    break;
                case LibraryCheck::Kind::Mismatch:
                    // Only a mismatch carries a path, and only such files are removed before the
                    // downloads.
                    plan.stale.push_back(std::move(checks[i].path));
                    plan.to_download.push_back(std::move(kept[i]));
                    break;
                case LibraryCheck::Kind::Missing:
                    plan.to_download.push_back(std::move(kept[i]));
                    break;
            }
        }
    }
    co_await zm_hash::cache::save_async(session->hash_cache);
    zm_log::info("[Perf] sync plan libraries: list {} ms, check {} ms ({} to download)", list_ms,
                 ms_since(started) - list_ms, plan.to_download.size());
    co_return plan;
}

zm_rt::Awaitable<std::expected<void, SyncError>> download_library_task(
    LibraryFile entry, std::shared_ptr<StageDownloads> context) {
    auto target = library_path(context->dir, entry.file_name);
    if (!target) co_return std::unexpected(SyncError{std::move(target.error())});
    // Being on the library list is not enough: a file the manifest does not name is refused before
    // any transfer. The list supplies the URL, the manifest the digest.
    const auto expected = expected_hash(context->manifest.libraries, entry.file_name);
    if (!expected) {
        co_return std::unexpected(SyncError{SyncError::LibraryNotInManifest{entry.file_name}});
    }
    auto download = stage_file_download(expected->digest, expected->kind, entry.url.value_or(""),
                                        *target, entry.file_name);
    auto fetched = co_await context->session->download_verified(std::move(download));
    if (!fetched) co_return std::unexpected(SyncError{std::move(fetched.error())});
    // The next check reads the list's digest; with that one cached too, an
    // unchanged file is never read again.
    if (const auto listed = listed_digest(entry); listed && listed->kind != expected->kind) {
        (void)co_await zm_hash::cache::digest_cached(context->session->hash_cache, *target,
                                                     listed->kind);
    }

    context->report_finished(entry.file_name, ProgressStage::DownloadingMods);
    co_return Outcome{};
}

zm_rt::Awaitable<std::expected<void, SyncError>> sync_libraries(
    std::shared_ptr<session::SyncSession> session, std::optional<PlanTask<LibrariesPlan>> task) {
    auto plan_inline = [session] { return plan_libraries(session); };
    auto plan = co_await obtain_plan(std::move(task), std::move(plan_inline));
    if (!plan) co_return std::unexpected(std::move(plan.error()));
    // The removal is awaited before the first download starts, so it cannot delete a file that was
    // just written. It runs on a blocking thread to keep the worker free.
    if (!plan->stale.empty()) {
        // A file that stays is written over by its download, or that download fails.
        auto remove = [stale = std::move(plan->stale)] {
            for (const fs::path& path : stale) (void)zm_hash::remove::remove_file_now(path);
        };
        (void)co_await zm_rt::spawn_blocking(std::move(remove));
    }
    // With nothing to fetch, the stage ends without asking for the manifest.
    if (plan->to_download.empty()) co_return Outcome{};

    auto manifest = co_await session->manifest();
    if (!manifest) co_return std::unexpected(std::move(manifest.error()));
    const fs::path dir = session->data_dir / kLibrariesDir;
    if (auto made = co_await create_folder_off_worker(dir); !made) {
        co_return std::unexpected(SyncError{std::move(made.error())});
    }
    // Each download task holds a share of this context, so it lives until the last one ends.
    auto context = std::make_shared<StageDownloads>();
    context->session = session;
    context->manifest = std::move(*manifest);
    context->dir = dir;
    // Counted here because the list is moved into run_windowed below.
    context->total = plan->to_download.size();
    auto work = [context](const LibraryFile& entry) {
        return download_library_task(entry, context);
    };
    auto downloaded = co_await zm_rt::run_windowed(std::move(plan->to_download), kDownloadWindow,
                                                   false, std::move(work));
    if (!downloaded) co_return std::unexpected(std::move(downloaded.error()));
    co_return Outcome{};
}

}  // namespace zm_sync::libraries
