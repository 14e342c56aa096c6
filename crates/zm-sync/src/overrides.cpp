/*
 * Brings the game folder in line with the four file sections of the manifest. Planning compares
 * the local files with the manifest; applying first removes managed files that are no longer
 * listed, then downloads either the changed files singly or whole archives, depending on how much
 * changed. If this fails for a reason other than cancellation, sync_overrides falls back to the
 * archives. The session supplies the manifest, paths and hash cache throughout. Whether the mods
 * folder was missing is noted at the start and decides both the sections covered and the way of
 * downloading.
 */
#include "zm_sync/overrides.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <unordered_set>

#include "mods_backup.h"
#include "plain_file.h"
#include "zm_hash/cache.h"
#include "zm_log/logger.h"
#include "zm_net/download.h"
#include "zm_paths/stat.h"
#include "zm_paths/text.h"
#include "zm_rt/blocking.h"
#include "zm_rt/parallel.h"
#include "zm_sync/managed_name.h"
#include "zm_sync/retry_budget.h"
#include "zm_sync/stage_download.h"

namespace zm_sync::overrides {

namespace {

namespace fs = std::filesystem;
using Outcome = std::expected<void, SyncError>;
using Clock = std::chrono::steady_clock;

// Upper bound for files being checked at the same time within a section.
constexpr std::size_t kCheckPermits = 8;
constexpr std::size_t kDownloadWindow = 4;
constexpr std::uint64_t kEmptyZip = 22;
constexpr auto kArchiveReportGap = std::chrono::milliseconds(500);
// The order in which the sections are planned; mods come first.
constexpr OverrideSection kSections[] = {OverrideSection::Mods, OverrideSection::Resourcepacks,
                                         OverrideSection::Config, OverrideSection::Other};

// Drops all slashes at the end, so that "base", "base/" and "base//" give the same URLs once
// "/override/" or "/public/" is added.
std::string trimmed_base(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base);
}

// The characters that stay unescaped in a URL, the same set as in JavaScript's encodeURIComponent.
// Bytes of non-ASCII text are not among them and get escaped.
bool url_safe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

// An empty digest counts as none. A file without one is checked for presence alone.
std::optional<std::string> expected_sha256(const FileEntry& entry) {
    if (entry.sha256 && !entry.sha256->empty()) return entry.sha256;
    return std::nullopt;
}

// Gives a reference into the plan, so that a section's result can be assigned in place; the plan
// must outlive it.
std::vector<OverrideChange>& list_of(OverridesPlan& plan, OverrideSection section) {
    switch (section) {
        case OverrideSection::Mods:
            return plan.mods;
        case OverrideSection::Resourcepacks:
            return plan.resourcepacks;
        case OverrideSection::Config:
            return plan.config;
        case OverrideSection::Other:
            break;
    }
    return plan.other;
}

bool mods_folder_missing(const fs::path& game_dir) {
    return !zm_paths::stat_file(game_dir / "mods").has_value();
}

// Byte progress of one archive download: at most one report per 500 ms, always
// the one at 100 %.
class ArchiveProgress {
  public:
    ArchiveProgress(std::shared_ptr<session::SyncSession> session, std::string name,
                    std::uint64_t index, std::uint64_t count)
        : session_(std::move(session)), name_(std::move(name)), index_(index), count_(count) {}

    void operator()(std::uint64_t done, std::uint64_t total, std::uint32_t percent) {
        const auto now = Clock::now();
        double speed = 0.0;
        {
            // The meter and the time of the last report change together under the lock, while the
            // report itself is built and sent outside it.
            std::lock_guard lock(mutex_);
            // The meter is fed on calls that send no report too, so the average speed covers the
            // whole transfer.
            meter_.update(done, now);
            if (percent < 100 && sent_ && now - last_ < kArchiveReportGap) return;
            sent_ = true;
            last_ = now;
            speed = meter_.average;
        }
        SyncProgress report;
        report.percent = percent;
        report.speed = speed;
        // Keeps the unsigned subtraction from wrapping and the division from having a zero
        // divisor. Speed is in MiB per second: with 10485760 bytes left at 2.0 the estimate is 5
        // seconds.
        if (total > done && speed > 0.0) {
            report.eta = static_cast<double>(total - done) / (speed * 1048576.0);
        }
        report.title =
            fmt::format("{}: {:.1f}/{:.1f} МБ", name_, static_cast<double>(done) / 1048576.0,
                        static_cast<double>(total) / 1048576.0);
        // The index of the current archive equals the number of archives handled before it.
        report.done = index_;
        report.total = count_;
        report.stage = ProgressStage::InstallingMods;
        session_->report(std::move(report));
    }

  private:
    std::shared_ptr<session::SyncSession> session_;
    std::string name_;
    std::uint64_t index_, count_;
    std::mutex mutex_;
    zm_net::download::SpeedMeter meter_;
    // Has no meaning until sent_ is true, which is why the first report is not held back.
    Clock::time_point last_{};
    bool sent_ = false;
};

}  // namespace

// Files of the Other section lie directly under the game folder, not in a folder of their own.
fs::path target_dir(OverrideSection section, const fs::path& game_dir) {
    switch (section) {
        case OverrideSection::Mods:
            return game_dir / "mods";
        case OverrideSection::Resourcepacks:
            return game_dir / "resourcepacks";
        case OverrideSection::Config:
            return game_dir / "config";
        case OverrideSection::Other:
            break;
    }
    return game_dir;
}

std::string_view section_name(OverrideSection section) {
    switch (section) {
        case OverrideSection::Mods:
            return "mods";
        case OverrideSection::Resourcepacks:
            return "resourcepacks";
        case OverrideSection::Config:
            return "config";
        case OverrideSection::Other:
            break;
    }
    return "other";
}

const FileMap& section_files(const FileManifest& manifest, OverrideSection section) {
    switch (section) {
        case OverrideSection::Mods:
            return manifest.mods;
        case OverrideSection::Resourcepacks:
            return manifest.resourcepacks;
        case OverrideSection::Config:
            return manifest.config;
        case OverrideSection::Other:
            break;
    }
    return manifest.other;
}

// The name on disk can differ from the manifest key: managed sections get the prefix from
// managed_name, the others keep the key as it is.
std::expected<std::string, zm_security::ArchivePathError> local_name(OverrideSection section,
                                                                     std::string_view key) {
    if (zipx::is_managed(section)) return managed_name(key);
    return std::string(key);
}

// The one place where a key becomes a path; checks and downloads both use it, so they look at the
// same file. It fails when the name is refused or the join is.
std::expected<fs::path, zm_security::ArchivePathError> local_path(OverrideSection section,
                                                                  const fs::path& game_dir,
                                                                  std::string_view key) {
    auto name = local_name(section, key);
    if (!name) return std::unexpected(std::move(name.error()));
    return zm_security::safe_join(target_dir(section, game_dir), *name);
}

// With base "B/", section Config and key "a b.txt" the result is "B/override/config/a%20b.txt";
// for Other it is "B/override/a%20b.txt". Slashes in the key stay, so its folders remain path
// segments, and other text is escaped byte by byte.
std::string override_url(std::string_view api_base, OverrideSection section, std::string_view key) {
    std::string url = trimmed_base(api_base) + "/override/";
    if (section != OverrideSection::Other) {
        url += section_name(section);
        url += '/';
    }
    for (const char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '/' || url_safe(c)) {
            url += ch;
        } else {
            url += fmt::format("%{:02X}", c);
        }
    }
    return url;
}

std::size_t OverridesPlan::changed() const {
    return mods.size() + resourcepacks.size() + config.size() + other.size();
}

// Gives nothing when the local file is good, else the change to download. Being unsure counts as
// changed, which costs a download but does not leave a wrong file unnoticed.
zm_rt::Awaitable<std::optional<OverrideChange>> check_override_file_task(
    OverrideSection section, std::string key, std::optional<std::string> sha256,
    std::shared_ptr<session::SyncSession> session) {
    // A refused name is replaced by the key here, so that the change can still be named in
    // messages.
    auto name = local_name(section, key);
    OverrideChange change{key, name ? *name : key,
                          override_url(session->api.base_url, section, key), sha256, section};
    auto path = local_path(section, session->game_dir, key);
    if (!path) co_return change;  // its download refuses it in turn
    if (!zm_paths::stat_file(*path)) co_return change;
    // Nothing to compare with: a file that is there is accepted whatever its content.
    if (!sha256) co_return std::nullopt;
    auto digest = co_await zm_hash::cache::digest_cached(session->hash_cache, *path,
                                                         zm_hash::HashKind::Sha256);
    // A file that could not be hashed falls through and is downloaded again.
    if (digest && zm_paths::digests_equal(*digest, *sha256)) co_return std::nullopt;
    co_return change;
}

zm_rt::Awaitable<std::vector<OverrideChange>> check_section(
    OverrideSection section, const FileMap& files, std::shared_ptr<session::SyncSession> session) {
    // Items own copies of key and digest, so the running checks do not reach back into the
    // manifest's map.
    struct Item {
        std::string key;
        std::optional<std::string> sha256;
    };
    std::vector<Item> items;
    for (const auto& [key, entry] : files) items.push_back({key, expected_sha256(entry)});
    auto work = [section, session](const Item& item) {
        return check_override_file_task(section, item.key, item.sha256, session);
    };
    // A check that ended without an answer leaves the file to its download.
    auto lost = [section, session](const Item& item, const zm_rt::TaskFailure&) {
        return std::optional<OverrideChange>(OverrideChange{
            item.key, item.key, override_url(session->api.base_url, section, item.key), item.sha256,
            section});
    };
    auto outcomes = co_await zm_rt::run_bounded(std::move(items), kCheckPermits, std::move(work),
                                                std::move(lost));
    std::vector<OverrideChange> changed;
    for (auto& outcome : outcomes) {
        if (outcome) changed.push_back(std::move(*outcome));
    }
    co_return changed;
}

zm_rt::Awaitable<std::expected<OverridesPlan, SyncError>> plan_overrides(
    std::shared_ptr<session::SyncSession> session) {
    const auto started = Clock::now();
    OverridesPlan plan;
    // Recorded before the first suspension, so that the apply step can tell whether the folder
    // appeared or vanished since.
    plan.mods_missing = mods_folder_missing(session->game_dir);
    auto manifest = co_await session->manifest();
    if (!manifest) co_return std::unexpected(std::move(manifest.error()));
    // Sections are checked one after another, so the limit on parallel checks holds for the whole
    // plan.
    for (const OverrideSection section : kSections) {
        list_of(plan, section) =
            co_await check_section(section, section_files(*manifest, section), session);
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    zm_log::info("[Perf] sync plan overrides: {} ms ({} changed)", elapsed.count(), plan.changed());
    co_return plan;
}

// Deletes managed files directly inside the folder that the manifest no longer lists. Names
// without the managed prefix are passed over, so files put there by other means stay.
std::expected<void, SyncError> remove_obsolete_in_dir(const fs::path& dir, const FileMap& files) {
    if (!zm_paths::stat_file(dir)) return {};
    std::unordered_set<std::string> expected;
    for (const auto& [key, entry] : files) {
        // Compared by local name, not by key, as the listing shows prefixed names. A key that
        // yields no name is skipped, since no managed file can match it.
        if (auto name = managed_name(key)) expected.insert(std::move(*name));
    }
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A folder that cannot be opened is an error; a listing that breaks off later just ends the
    // clean-up early.
    if (ec) {
        return std::unexpected(SyncError{
            zm_paths::FsError("scandir", dir, zm_paths::SysError::from_errno(ec.value()))});
    }
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = zm_paths::utf8_lossy(it->path().filename().native());
        if (!is_managed_file_name(name) || expected.contains(name)) continue;
        struct stat st {};
        // lstat looks at the entry itself, so links and folders that bear a managed name are left
        // alone.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        zm_log::info("[HashController] Removing obsolete file: {}", name);
        std::error_code removed;
        fs::remove(it->path(), removed);
        if (removed) {
            zm_log::warn("[HashController] Failed to remove {}: {}", name,
                         zm_paths::SysError::from_errno(removed.value()).text());
        }
    }
    return {};
}

// Cleans mods and resourcepacks; config and other files are not touched. The manifest is taken by
// value and moved into the job, which runs on another thread.
zm_rt::Awaitable<std::expected<void, SyncError>> remove_obsolete_files(
    std::shared_ptr<session::SyncSession> session, FileManifest manifest) {
    auto job = [game_dir = session->game_dir, manifest = std::move(manifest),
                cache = session->hash_cache]() -> Outcome {
        if (auto done = remove_obsolete_in_dir(game_dir / "mods", manifest.mods); !done)
            return done;
        if (auto done = remove_obsolete_in_dir(game_dir / "resourcepacks", manifest.resourcepacks);
            !done) {
            return done;
        }
        if (cache) cache->save();
        return {};
    };
    auto done = co_await zm_rt::spawn_blocking(std::move(job));
    if (!done) co_return std::unexpected(SyncError::other(done.error().display()));
    co_return std::move(*done);
}

zm_rt::Awaitable<std::expected<void, SyncError>> download_override_task(
    OverrideChange change, std::shared_ptr<StageDownloads> context) {
    // Built anew from the key, so a name that the check could not resolve ends as an error here.
    auto target = local_path(change.section, context->session->game_dir, change.path);
    if (!target) co_return std::unexpected(SyncError{std::move(target.error())});
    // A key may contain folders of its own, so the parent is created, not just the section's
    // folder.
    if (auto made = co_await create_folder_off_worker(target->parent_path()); !made) {
        co_return std::unexpected(SyncError{std::move(made.error())});
    }
    auto download = stage_file_download(change.sha256, zm_hash::HashKind::Sha256, change.url,
                                        *target, change.local_name);
    auto fetched = co_await context->session->download_verified(std::move(download));
    if (!fetched) co_return std::unexpected(SyncError{std::move(fetched.error())});

    context->report_finished(change.local_name, ProgressStage::InstallingMods);
    co_return Outcome{};
}

// Replaces whole sections from archives, one after another: download, check the size, unpack,
// delete the archive. The mods are backed up first, but a failed backup does not stop the run. The
// first archive that fails ends it, and what earlier archives unpacked stays.
zm_rt::Awaitable<std::expected<void, SyncError>> apply_from_archives(
    std::shared_ptr<session::SyncSession> session, bool full_run) {
    (void)co_await session::backup_mods(session);
    auto manifest = co_await session->manifest();
    if (!manifest) co_return std::unexpected(std::move(manifest.error()));
    std::vector<std::pair<std::string, OverrideSection>> archives = {
        {"mods.zip", OverrideSection::Mods}, {"resourcepacks.zip", OverrideSection::Resourcepacks}};
    // Config and other files are replaced in a full run alone.
    if (full_run) {
        archives.emplace_back("config.zip", OverrideSection::Config);
        archives.emplace_back("other.zip", OverrideSection::Other);
    }
    const std::string base = trimmed_base(session->api.base_url);
    for (std::size_t i = 0; i < archives.size(); ++i) {
        const std::string name = archives[i].first;
        const OverrideSection section = archives[i].second;
        if (session->cancel.is_cancelled()) co_return std::unexpected(SyncError::cancelled());
        const fs::path file = session->data_dir / name;
        const fs::path target = target_dir(section, session->game_dir);
        const ManifestZipEntry* entry = manifest->zips.find(name);

        zm_net::secure::VerifiedDownload download;
        // The manifest's URL is used just when it is a path under "/public/", and is then joined
        // to the API base. Anything else, a missing entry included, gives the default, such as
        // base + "/public/mods.zip".
        download.url = entry && entry->url && entry->url->starts_with("/public/")
                           ? base + *entry->url
                           : base + "/public/" + name;
        download.dest = file;
        if (entry && entry->sha256) download.expected = entry->sha256;
        download.kind = zm_hash::HashKind::Sha256;
        download.label = name;
        download.options.max_attempts = retry::kTransferAttempts;
        // Shared because the progress object holds a mutex and cannot be copied along with the
        // callback.
        download.progress =
            [progress = std::make_shared<ArchiveProgress>(session, name, i, archives.size())](
                std::uint64_t done, std::uint64_t total, std::uint32_t percent) {
                (*progress)(done, total, percent);
            };
        // Removes the archive on the way out. A cancellation is passed on unwrapped, because
        // sync_overrides must recognise it; other errors are wrapped with the archive's name.
        auto failed = [&](SyncError error) -> std::expected<void, SyncError> {
            std::error_code ignored;
            fs::remove(file, ignored);
            if (error.is_cancelled()) return std::unexpected(std::move(error));
            return std::unexpected(SyncError{SyncError::ExtractFailed{name, error.display()}});
        };

        auto fetched = co_await session->download_verified(std::move(download));
        if (!fetched) co_return failed(SyncError{std::move(fetched.error())});
        const auto status = zm_paths::stat_file(file);
        const std::uint64_t size = status ? status->size : 0;
        // The end record of a zip without entries takes 22 bytes, so a shorter file cannot be an
        // archive. It is skipped and the run goes on with the next one.
        if (size < kEmptyZip) {
            zm_log::warn("[UpdateController] {} is too small ({} bytes), skipping", name, size);
            std::error_code ignored;
            fs::remove(file, ignored);
            continue;
        }
        // The Other section unpacks into the game folder itself, which is not created here.
        if (section != OverrideSection::Other && !zm_paths::stat_file(target)) {
            if (auto made = co_await create_folder_off_worker(target); !made) {
                co_return failed(SyncError{std::move(made.error())});
            }
        }
        SyncProgress unpacking;
        unpacking.percent = 99.0;
        unpacking.title = fmt::format("Распаковка {}...", name);
        unpacking.done = i;
        unpacking.total = archives.size();
        unpacking.stage = ProgressStage::InstallingMods;
        session->report(std::move(unpacking));
        // Captures copies, as the job runs on a blocking thread.
        auto extract = [file, target, section = section] {
            return zipx::extract_archive_blocking(file, target, section);
        };
        auto extracted = co_await zm_rt::spawn_blocking(std::move(extract));
        // First the case that the job did not run to its end, then the error that the unpacking
        // itself reported.
        if (!extracted) co_return failed(SyncError::other(extracted.error().display()));
        if (!*extracted) co_return failed(std::move(extracted->error()));
        std::error_code ignored;
        fs::remove(file, ignored);
        // The unpacked files enter the hash cache now, so that the next check
        // of this section reads none of them again.
        (void)co_await check_section(section, section_files(*manifest, section), session);
    }
    // Saved once after the loop; a run that ends early skips it, which costs nothing but hashing
    // again.
    co_await zm_hash::cache::save_async(session->hash_cache);
    co_return Outcome{};
}

void write_manifest_timestamp(const fs::path& data_dir, std::optional<std::int64_t> timestamp) {
    if (!timestamp) return;
    (void)write_plain_file(data_dir / kManifestTimestamp, std::to_string(*timestamp));
}

// Obtains the plan, removes obsolete files, then downloads singly or in bulk. The timestamp is
// written last, so it is not updated by a run that failed or had nothing to download.
zm_rt::Awaitable<std::expected<void, SyncError>> apply_manifest_method(
    std::shared_ptr<session::SyncSession> session, bool full_run, bool mods_missing,
    std::optional<PlanTask<OverridesPlan>> task) {
    auto manifest = co_await session->manifest();
    if (!manifest) co_return std::unexpected(std::move(manifest.error()));
    auto plan_inline = [session] { return plan_overrides(session); };
    auto plan = co_await obtain_plan(std::move(task), plan_inline);
    if (!plan) co_return std::unexpected(std::move(plan.error()));
    // Planned before the mods folder appeared or vanished: plan again.
    if (plan->mods_missing != mods_missing) {
        plan = co_await plan_overrides(session);
        if (!plan) co_return std::unexpected(std::move(plan.error()));
    }
    // Runs before the test for changes, so files dropped from the manifest go even when nothing
    // needs a download.
    if (auto removed = co_await remove_obsolete_files(session, *manifest); !removed) {
        co_return removed;
    }
    // Outside a full run, differing config and other files are left as they are.
    if (!full_run) {
        plan->config.clear();
        plan->other.clear();
    }
    const std::size_t changed = plan->changed();
    if (changed == 0) co_return Outcome{};
    // Counts the same sections as `changed` does, so that their ratio is a true share.
    std::size_t listed = manifest->mods.size() + manifest->resourcepacks.size();
    if (full_run) listed += manifest->config.size() + manifest->other.size();

    // With 30 changes among 100 listed files, 0.3 is compared with kArchiveRatio; above it the
    // archives are used. The test for zero comes first and keeps the division from being reached.
    // A missing mods folder leads to the archives regardless of the share.
    const bool bulk = listed == 0 ||
                      static_cast<double>(changed) / static_cast<double>(listed) > kArchiveRatio ||
                      mods_missing;
    if (bulk) {
        if (auto done = co_await apply_from_archives(session, full_run); !done) co_return done;
    } else {
        std::vector<OverrideChange> items;
        // Lists cleared above add nothing here, so the single downloads follow the same choice of
        // sections.
        for (auto* list : {&plan->mods, &plan->resourcepacks, &plan->config, &plan->other}) {
            for (auto& change : *list) items.push_back(std::move(change));
        }
        auto context = std::make_shared<StageDownloads>();
        context->session = session;
        // Read before the items are moved into the download run.
        context->total = items.size();
        auto work = [context](const OverrideChange& change) {
            return download_override_task(change, context);
        };
        auto downloaded =
            co_await zm_rt::run_windowed(std::move(items), kDownloadWindow, false, std::move(work));
        if (!downloaded) co_return std::unexpected(std::move(downloaded.error()));
    }
    auto stamp = [data_dir = session->data_dir, timestamp = manifest->timestamp] {
        write_manifest_timestamp(data_dir, timestamp);
    };
    (void)co_await zm_rt::spawn_blocking(std::move(stamp));
    co_return Outcome{};
}

// Entry point of this step. The state of the mods folder is read once and handed down, so that the
// choice of sections, the check of the plan and the fallback all rest on the same answer.
zm_rt::Awaitable<std::expected<void, SyncError>> sync_overrides(
    std::shared_ptr<session::SyncSession> session, bool version_changed,
    std::optional<PlanTask<OverridesPlan>> plan) {
    session->report(SyncProgress::make("Проверка файлов...", ProgressStage::Checking, 1));
    const bool mods_missing = mods_folder_missing(session->game_dir);
    const bool full_run = mods_missing || version_changed;
    auto done = co_await apply_manifest_method(session, full_run, mods_missing, std::move(plan));
    if (done) co_return done;
    // A cancelled run must stop here and not begin downloading archives.
    if (done.error().is_cancelled()) co_return done;
    zm_log::warn("[UpdateController] Manifest method failed, falling back to ZIP: {}",
                 done.error().display());
    // Also taken when the archives were what failed, which amounts to a second try. The session's
    // flag keeps the mods backup from being made twice.
    co_return co_await apply_from_archives(session, full_run);
}

}  // namespace zm_sync::overrides
