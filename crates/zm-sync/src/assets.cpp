/*
 * Finds which objects of the asset index are not on disk and downloads them in repeated rounds.
 * Planning reduces the index to distinct hashes and sorts them by a cheap size check, with a
 * digest where the index gives no usable size; it may run ahead as a background task or inside the
 * stage itself. The stage then writes the index file and runs a window of parallel downloads, and
 * each further round takes the failures of the one before. The download tasks of all rounds share
 * one block of counters, a speed average and a report clock, the last two each behind its own
 * mutex.
 */
#include "zm_sync/assets.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "plain_file.h"
#include "zm_hash/cache.h"
#include "zm_json/canon.h"
#include "zm_log/logger.h"
#include "zm_paths/stat.h"
#include "zm_progress_titles/titles.h"
#include "zm_rt/blocking.h"
#include "zm_rt/parallel.h"
#include "zm_rt/sleep.h"
#include "zm_rt/task_group.h"
#include "zm_sync/stage_download.h"

namespace zm_sync::assets {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Outcome = std::expected<void, SyncError>;

// Upper bound on the blocking jobs of one presence check, not a fixed number: 5 objects give
// chunks of 2, 2 and 1, so three jobs.
constexpr std::size_t kPresenceTasks = 4;
// Hex digits in a SHA-1, the digest that both names and verifies an object.
constexpr std::size_t kHashLength = 40;
constexpr auto kReportInterval = std::chrono::milliseconds(500);
constexpr double kMiB = 1048576.0;

std::int64_t ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

fs::path objects_dir_of(const session::SyncSession& session) {
    return session.data_dir / kAssetsDir / kObjectsDir;
}

// Presence of the planned objects, spread over a few blocking tasks; nothing
// when one of them ended without an answer.
zm_rt::Awaitable<std::optional<std::vector<Presence>>> check_presence(
    const fs::path& objects_dir, const std::vector<AssetObject>& objects) {
    using Answers = std::optional<std::vector<Presence>>;
    // Division rounded up, so the chunks never exceed kPresenceTasks: 10 objects give (10 + 3) / 4
    // = 3, hence chunks of 3, 3, 3 and 1. The lower bound of 1 keeps the loop's step from being
    // zero.
    const std::size_t chunk =
        std::max<std::size_t>((objects.size() + kPresenceTasks - 1) / kPresenceTasks, 1);
    zm_rt::TaskGroup<Answers> group(co_await asio::this_coro::executor);
    for (std::size_t from = 0; from < objects.size(); from += chunk) {
        std::vector<PresenceItem> items;
        const std::size_t to = std::min(objects.size(), from + chunk);
        items.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            items.push_back({objects[i].rel_path, objects[i].size});
        }
        group.spawn([objects_dir, items = std::move(items)]() -> zm_rt::Awaitable<Answers> {
            // The job owns its inputs: a blocking job is never interrupted.
            auto check = [objects_dir, items] {
                return check_objects_present_blocking(objects_dir, items);
            };
            auto answers = co_await zm_rt::spawn_blocking(std::move(check));
            if (!answers) co_return std::nullopt;
            co_return std::move(*answers);
        });
    }
    // The caller matches answers to objects by position, so the chunks have to be joined in the
    // order they were spawned.
    auto chunks = co_await group.join_all();
    std::vector<Presence> joined;
    joined.reserve(objects.size());
    for (auto& answers : chunks) {
        // One lost chunk would shift every later answer onto the wrong object, so the whole check
        // is given up instead of returning a partial list.
        if (!answers || !*answers) co_return std::nullopt;
        joined.insert(joined.end(), (*answers)->begin(), (*answers)->end());
    }
    co_return joined;
}

// Best effort: a failed write is logged and the stage goes on to the downloads.
void write_index_file(const fs::path& assets_dir, const AssetFilesResponse& index) {
    const fs::path path = assets_dir / kIndexesDir / kIndexFile;
    if (zm_paths::stat_file(path)) return;  // never rewritten, even when older
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);  // a failure shows in the write
    if (auto written = write_plain_file(path, index_file_text(index)); !written) {
        zm_log::warn("[UpdateController] Failed to write assets index: {}", written.error().text());
    }
}

bool any_cancelled(const std::vector<std::pair<AssetObject, SyncError>>& failed) {
    return std::any_of(failed.begin(), failed.end(),
                       [](const auto& failure) { return failure.second.is_cancelled(); });
}

}  // namespace

// Upper-case digits are refused. As no "/" or "." can pass, an accepted hash can be used as a file
// name and cut at two characters without leaving the objects folder.
bool is_object_hash(std::string_view hash) {
    return hash.size() == kHashLength && std::all_of(hash.begin(), hash.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The first two digits name the subfolder: a hash starting "ab12" becomes "ab/ab12…", both on disk
// and in the URL. `base` must end in "/", as none is added. For an unusable hash rel_path and url
// stay empty, and callers test rel_path for that.
AssetObject object_url(std::string_view hash, std::string_view base) {
    AssetObject object;
    object.hash = std::string(hash);
    if (!is_object_hash(hash)) return object;
    object.rel_path = fmt::format("{}/{}", hash.substr(0, 2), hash);
    object.url = fmt::format("{}{}", base, object.rel_path);
    return object;
}

// Answers by position, one per item. A file of the expected size counts as Present without its
// contents being read; a differing size leaves it Missing, so a truncated object is fetched again.
std::vector<Presence> check_objects_present_blocking(const fs::path& objects_dir,
                                                     const std::vector<PresenceItem>& items) {
    std::vector<Presence> answers(items.size(), Presence::Missing);
    // Relative to the objects folder: each status then resolves two names, not
    // the whole path, which halves the cost of a check that finds everything.
    // A folder that cannot be opened for reading is searched by full paths.
    const int dir = ::open(objects_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PresenceItem& item = items[i];
        struct stat st {};
        // With flags 0 links are followed, as ::stat does, so both branches judge the link's
        // target.
        const int looked = dir >= 0 ? ::fstatat(dir, item.rel_path.c_str(), &st, 0)
                                    : ::stat((objects_dir / item.rel_path).c_str(), &st);
        if (looked != 0 || !S_ISREG(st.st_mode)) continue;  // nothing there, or a folder
        // Without a positive size there is nothing to compare, so the caller has to hash the file.
        if (item.size <= 0) {
            answers[i] = Presence::NeedsDigest;
        } else if (static_cast<std::int64_t>(st.st_size) == item.size) {
            answers[i] = Presence::Present;
        }
    }
    if (dir >= 0) ::close(dir);
    return answers;
}

// Members come out in the map's order, and a file without a hash keeps its entry with null. An
// empty index gives {"objects":{}}.
std::string index_file_text(const AssetFilesResponse& index) {
    // One pass over the index's ordered map: a JSON object built member by
    // member would search itself on every insertion.
    std::string out = R"({"objects":{)";
    bool first = true;
    for (const auto& [name, file] : index.objects) {
        if (!first) out += ',';
        first = false;
        zm_json::append_json_string(out, name);
        out += R"(:{"hash":)";
        if (file.hash) {
            zm_json::append_json_string(out, *file.hash);
        } else {
            out += "null";
        }
        out += R"(,"size":)";
        out += std::to_string(file.size);
        out += '}';
    }
    out += "}}";
    return out;
}

zm_rt::Awaitable<std::expected<AssetsPlan, SyncError>> plan_assets(
    std::shared_ptr<session::SyncSession> session) {
    const auto started = Clock::now();
    auto index = co_await session->asset_index();
    if (!index) co_return std::unexpected(std::move(index.error()));
    const std::int64_t index_ms = ms_since(started);
    const fs::path objects_dir = objects_dir_of(*session);
    // Without the folder no object can be present, so the check is skipped and everything is
    // planned as missing.
    const bool have_objects_dir = zm_paths::stat_file(objects_dir).has_value();

    // Distinct objects in index order. A hash that cannot name an object is
    // planned as missing so that its download fails; it never becomes a path.
    const std::string& base = session->asset_base_url;
    std::vector<AssetObject> planned;
    std::vector<AssetObject> unusable;
    // Holds views into the index's own strings, so the index must stay in place until this loop is
    // done; it is moved into the plan at the very end.
    std::unordered_set<std::string_view> seen;
    for (const auto& [name, file] : index->objects) {
        // Several names may share one hash. The object is planned once, with the size given by the
        // first of them.
        if (!file.hash || !seen.insert(*file.hash).second) continue;
        AssetObject object = object_url(*file.hash, base);
        object.size = file.size;
        (object.rel_path.empty() ? unusable : planned).push_back(std::move(object));
    }

    AssetsPlan plan;
    std::optional<std::vector<Presence>> answers;
    if (have_objects_dir) answers = co_await check_presence(objects_dir, planned);
    // Reached when there is no objects folder or when the check gave no answer. Treating all as
    // missing lets the stage carry on without knowing what is there.
    if (!answers) {
        plan.missing = std::move(planned);
    } else {
        for (std::size_t i = 0; i < planned.size(); ++i) {
            AssetObject& object = planned[i];
            bool present = (*answers)[i] == Presence::Present;
            if ((*answers)[i] == Presence::NeedsDigest) {
                // Hashes one object at a time. A digest that cannot be obtained counts as missing,
                // like one that differs.
                auto digest = co_await zm_hash::cache::digest_cached(
                    session->hash_cache, objects_dir / object.rel_path, zm_hash::HashKind::Sha1);
                present = digest && *digest == object.hash;
            }
            if (!present) plan.missing.push_back(std::move(object));
        }
    }
    co_await zm_hash::cache::save_async(session->hash_cache);
    // Kept out of the check above because their empty rel_path would have pointed at the objects
    // folder itself.
    for (AssetObject& object : unusable) plan.missing.push_back(std::move(object));
    // The object count is of index names, duplicates included, so it can exceed the number
    // checked. It must be read before the index is moved below.
    zm_log::info("[Perf] sync plan assets: index {} ms, check {} ms ({} objects, {} missing)",
                 index_ms, ms_since(started) - index_ms, index->objects.size(),
                 plan.missing.size());
    plan.index = std::move(*index);
    co_return plan;
}

// Counters move only after a verified download, so an object that fails and later succeeds is
// counted once. An error is returned to the round loop, which decides on a retry.
zm_rt::Awaitable<std::expected<void, SyncError>> download_object_task(
    AssetObject object, std::shared_ptr<AssetDownloadShared> shared) {
    // Fails before any request is made; the hash is never cut or joined to a path.
    if (object.rel_path.empty()) {
        co_return std::unexpected(
            SyncError{zm_security::ArchivePathError::unsafe_file_name(object.hash)});
    }
    const fs::path target = shared->objects_dir / object.hash.substr(0, 2) / object.hash;
    auto download = stage_file_download(object.hash, zm_hash::HashKind::Sha1, object.url, target,
                                        object.rel_path);
    auto fetched = co_await shared->session->download_verified(std::move(download));
    if (!fetched) co_return std::unexpected(SyncError{std::move(fetched.error())});

    const std::uint64_t size = fetched->size;
    // fetch_add returns the old value, so adding `size` again gives the total including this file.
    const std::uint64_t bytes = shared->bytes_done.fetch_add(size) + size;
    const std::uint64_t done = shared->objects_done.fetch_add(1) + 1;
    const auto now = Clock::now();
    double speed = 0.0;
    std::uint64_t remaining = 0;
    {
        std::lock_guard lock(shared->speed_mutex);
        shared->speed.update(bytes, now);
        speed = shared->speed.average;
        // Guards the unsigned subtraction against wrapping.
        const std::uint64_t left = shared->total > done ? shared->total - done : 0;
        // Estimates the bytes left from the average finished file: 10 files of 20 MiB together
        // with 30 to go give 30 × 2 = 60 MiB, which at 4 MiB/s is an eta of 15 seconds.
        remaining = left * (bytes / std::max<std::uint64_t>(done, 1));
    }
    std::lock_guard lock(shared->report_mutex);
    // Limits reports to one per interval, except that the last object always reports, so the
    // display reaches its total. The lock is held through the report, so tasks never call the sink
    // at the same time.
    if (now - shared->last_report < kReportInterval && done != shared->total) co_return Outcome{};
    shared->last_report = now;
    SyncProgress report;
    report.title = fmt::format("{}/{} файлов", done, shared->total);
    report.speed = speed;
    if (speed > 0.0 && remaining != 0) report.eta = static_cast<double>(remaining) / (kMiB * speed);
    report.done = done;
    report.total = shared->total;
    report.stage = ProgressStage::LoadingResources;
    shared->session->report(std::move(report));
    co_return Outcome{};
}

// Halves the window when more than 30% of a round failed, and never widens it. With 40 of 100
// failed, 16 becomes 8 and 3 becomes 2; a window of 1 stays 1, because the floor of 2 is capped by
// the current value.
std::size_t next_window(std::size_t window, std::size_t failed, std::size_t attempted) {
    if (static_cast<double>(failed) > 0.3 * static_cast<double>(attempted)) {
        return std::min(window, std::max<std::size_t>(window / 2, 2));
    }
    return window;
}

zm_rt::Awaitable<std::expected<void, SyncError>> sync_assets(
    std::shared_ptr<session::SyncSession> session, std::optional<PlanTask<AssetsPlan>> task,
    RoundRules rules) {
    session->report(SyncProgress::make("Ресурсы игры", ProgressStage::Checking, 1)
                        .with_detail(zm_progress_titles::kCheckingAssets));
    auto plan_inline = [session] { return plan_assets(session); };
    auto plan = co_await obtain_plan(std::move(task), std::move(plan_inline));
    if (!plan) co_return std::unexpected(std::move(plan.error()));
    {
        // Takes the index out of the plan, leaving the missing list in place. It runs before the
        // early return below, so the index file is written even when no object is missing.
        auto write = [assets_dir = session->data_dir / kAssetsDir, index = std::move(plan->index)] {
            write_index_file(assets_dir, index);
        };
        (void)co_await zm_rt::spawn_blocking(std::move(write));
    }
    if (plan->missing.empty()) co_return Outcome{};

    auto shared = std::make_shared<AssetDownloadShared>();
    shared->objects_dir = objects_dir_of(*session);
    shared->session = session;
    // Fixed at the first round's count; retries do not add to it, so progress runs on across
    // rounds.
    shared->total = plan->missing.size();
    shared->speed.window = 5;
    shared->speed.min_interval = std::chrono::milliseconds(500);
    shared->speed.last_at = Clock::now();
    shared->last_report = Clock::now() - std::chrono::seconds(1);  // the first one reports

    // Read before the list is moved into the first round, and used below as the base of the
    // failure budget.
    const std::size_t missing = plan->missing.size();
    std::vector<AssetObject> round = std::move(plan->missing);
    std::size_t window = std::max<std::size_t>(rules.first_window, 1);
    std::uint64_t failures_total = 0;
    for (std::size_t number = 1;; ++number) {
        // Checked at the start of each round, so a cancellation during the pause starts no further
        // downloads.
        if (session->cancel.is_cancelled()) co_return std::unexpected(SyncError::cancelled());
        const std::size_t attempted = round.size();
        auto work = [shared](const AssetObject& object) {
            return download_object_task(object, shared);
        };
        auto outcome =
            co_await zm_rt::run_windowed(std::move(round), window, true, std::move(work));
        // An error of the round as a whole ends the stage at once; failures of single objects
        // arrive in `failed` instead.
        if (!outcome) co_return std::unexpected(std::move(outcome.error()));
        auto& failed = outcome->failed;
        // Tested before the failures are counted, so a stopped run ends as cancelled and not as
        // failed assets.
        if (any_cancelled(failed)) co_return std::unexpected(SyncError::cancelled());
        if (failed.empty()) co_return Outcome{};

        failures_total += failed.size();
        window = next_window(window, failed.size(), attempted);
        // Only the failed objects go on, so an object in round n has failed n - 1
        // times before: the round bound is a bound per object.
        if (number >= rules.max_rounds || failures_total > 2 * missing) {
            co_return std::unexpected(SyncError{SyncError::AssetsFailed{failed.size()}});
        }
        // The list was moved into the finished round, so it is emptied explicitly before being
        // refilled.
        round.clear();
        for (auto& [object, error] : failed) round.push_back(std::move(object));
        co_await zm_rt::sleep_for(rules.pause);
    }
}

}  // namespace zm_sync::assets
