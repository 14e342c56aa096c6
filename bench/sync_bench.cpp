// A cold full sync of the demo game build from the test peer against curl
// --parallel fetching the same files plus sha1sum over them, and a no-op
// re-sync with ten installed add-ons against a bare stat walk of the synced tree.
//
//   sync_bench [work-dir] [--runs N] [--cold-only]
//
// ZM_SYNC_SERIAL=1 runs the sync in serial mode. Last, cold and no-op syncs in
// the default mode are timed against serial mode in the same run.
// --cold-only runs the cold syncs alone, with no reference between them, so
// that a profiler or a system-call count sees only this process's sync.

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "reference_command.h"
#include "server_process.h"
#include "zm_addons/service.h"
#include "zm_build/build_config.h"
#include "zm_log/logger.h"
#include "zm_log/writer_thread.h"
#include "zm_net/clients.h"
#include "zm_rt/block_on.h"
#include "zm_sync/pipeline.h"
#include "zm_test/demo/addons.h"
#include "zm_test/demo/build.h"
#include "zm_test/fixture_server.h"

namespace fs = std::filesystem;
namespace demo = zm_test::demo;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double reference_ms(const std::string& command, bool& failed) {
    return time_reference(command, failed) * 1000;
}

// CPU time (user + system) of this process, or of its waited-for children.
double cpu_ms(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Ten add-ons of two small jars each, for the no-op runs' add-on stage.
std::vector<demo::DemoAddon> ten_addons() {
    std::vector<demo::DemoAddon> addons;
    for (int i = 0; i < 10; ++i) {
        demo::DemoAddon addon;
        addon.slug = fmt::format("addon-{}", i);
        addon.name = addon.slug;
        for (int j = 0; j < 2; ++j) {
            const std::string name = fmt::format("addon-{}-{}.jar", i, j);
            addon.jars.push_back({name, demo::addon_jar_bytes(name, 256 * 1024)});
        }
        addons.push_back(std::move(addon));
    }
    return addons;
}

// The add-on stage of a run: the reconcile over the session's game folder.
zm_sync::pipeline::AddonStep reconcile_step(
    std::shared_ptr<const zm_addons::AddonService> addons,
    std::shared_ptr<zm_sync::session::SyncSession> session) {
    auto done = co_await zm_addons::service::reconcile(std::move(addons), session->game_dir,
                                                       session->cancel, {});
    if (done) co_return std::expected<void, zm_sync::pipeline::AddonStepFailure>{};
    co_return std::unexpected(zm_sync::pipeline::AddonStepFailure{
        done.error().is_list(), done.error().display(), done.error().is_cancelled()});
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Collects the sync's own phase lines as they are logged.
class PerfLines final : public zm_log::LineSink {
  public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> lines;
    };

    explicit PerfLines(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::expected<void, zm_paths::SysError> write(std::string_view line) override {
        if (line.find("[Perf] sync") == std::string_view::npos) return {};
        std::lock_guard lock(shared_->mutex);
        shared_->lines.emplace_back(line.substr(line.find("[Perf]")));
        shared_->changed.notify_all();
        return {};
    }

    // The lines of one run, once its total has been logged (or a second passed).
    static std::vector<std::string> take(Shared& shared) {
        std::unique_lock lock(shared.mutex);
        shared.changed.wait_for(lock, std::chrono::seconds(1), [&] {
            return !shared.lines.empty() &&
                   shared.lines.back().find("sync total") != std::string::npos;
        });
        return std::exchange(shared.lines, {});
    }

  private:
    std::shared_ptr<Shared> shared_;
};

void print_lines(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        fmt::print("    {}\n", std::string_view(line).substr(0, line.find_last_not_of('\n') + 1));
    }
}

// The files a full sync downloads: the client jar, this platform's libraries
// and every distinct asset object, as (URL, tree path).
std::vector<std::pair<std::string, std::string>> synced_files(const demo::DemoBuild& build) {
    const auto tree = build.expected_tree({.data_dir = "data", .game_dir = "game"});
    std::vector<std::pair<std::string, std::string>> files;
    for (const demo::ServedFile& file : build.files()) {
        std::string path;
        switch (file.kind) {
            case demo::FileKind::Client:
                path = "data/client/client.jar";
                break;
            case demo::FileKind::Library:
                path = "data/libraries/" + file.key;
                break;
            case demo::FileKind::Asset:
                path = fmt::format("data/assets/objects/{}/{}", file.key.substr(0, 2), file.key);
                break;
            default:
                continue;
        }
        if (tree.contains(path)) files.emplace_back(file.url, path);
    }
    return files;
}

// Status of every file and folder of the tree, nothing else.
std::size_t stat_walk(const fs::path& root) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++files;
    }
    return files;
}

struct Stamp {
    ino_t inode = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
#ifdef __APPLE__
    const auto& mtime = st.st_mtimespec;
#else
    const auto& mtime = st.st_mtim;
#endif
    return {st.st_ino, mtime.tv_sec * 1'000'000'000 + mtime.tv_nsec};
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "zm-bench-sync";
    int runs = 5;
    bool cold_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--cold-only") {
            cold_only = true;
        } else {
            work = arg;
        }
    }
    auto build = demo::DemoBuild::generate();
    if (!build) {
        std::fprintf(stderr, "%s\n", build.error().display().c_str());
        return 1;
    }
    ServerProcess server(ZM_DEMO_SERVER);
    if (server.port == 0) {
        std::fprintf(stderr, "demo server did not start\n");
        return 1;
    }
    const std::string connect_to = fmt::format("::127.0.0.1:{}", server.port);

    auto perf = std::make_shared<PerfLines::Shared>();
    auto queue = std::make_shared<zm_log::LineQueue>();
    zm_log::WriterGuard writer(queue, std::make_unique<PerfLines>(perf));
    zm_log::install_subscriber(zm_log::Level::Info, queue);

    auto rt = std::move(*zm_rt::Runtime::create());
    auto options = zm_net::HttpClientsOptions::from(zm_build::compiled_deployment());
    options.user_agent = "Zelmora-Launcher/2.0.0";
    options.connect_to = {connect_to};
    // The development deployment, as the entry hands it down: the demo server signs
    // with its key and names hosts under its domains.
    const zm_deploy::Deployment deployment = zm_build::compiled_deployment();
    options.allowed_download_domains = deployment.allowed_download_domains;
    const auto signing_key =
        zm_security::SigningKey::from_spki_base64(deployment.signing_public_key);
    auto clients =
        zm_net::make_http_clients(zm_net::http::make_engine(rt->executor()), options).value();
    const bool serial = zm_sync::pipeline::serial_mode_enabled();
    const fs::path root = work / "tree";
    const fs::path cache_file = root / "data" / ".hash_cache.json";
    auto cache = std::make_shared<zm_hash::cache::HashCache>(cache_file);

    // The add-on list comes from a server of its own in this process, under the
    // launcher API's name, so that the demo server's list stays as it is.
    zm_test::FixtureServer addon_server;
    demo::serve_addons(addon_server, ten_addons());
    auto addon_options = options;
    addon_options.connect_to = {addon_server.connect_to()};
    const zm_net::api::ApiClient addon_api{
        build->api_base(),
        zm_net::make_http_clients(zm_net::http::make_engine(rt->executor()), addon_options).value(),
        signing_key};
    bool with_addons = false;

    auto sync_in = [&](bool serial_run) -> std::string {
        zm_sync::session::SessionParts parts{
            .api = zm_net::api::ApiClient{build->api_base(), clients, signing_key},
            .data_dir = root / "data",
            .game_dir = root / "game",
            .hash_cache = cache,
            .progress = {},
            .parent_cancel = {},
            .asset_base_url = build->asset_base()};
        auto session = zm_sync::session::SyncSession::create(std::move(parts));
        auto addons =
            with_addons
                ? reconcile_step(
                      std::make_shared<const zm_addons::AddonService>(zm_addons::AddonService{
                          addon_api, work / "launcher", cache, [] { return false; }}),
                      session)
                : zm_sync::pipeline::no_addon_step();
        auto outcome = zm_rt::block_on(rt->executor(), [&session, serial_run, &addons]() {
            return zm_sync::pipeline::sync_game_files(
                session, zm_sync::pipeline::JavaReady::known(true), "2026-01-31T09:05:07.042Z",
                serial_run, std::move(addons));
        });
        if (!outcome) return outcome.error().display();
        if (!*outcome) return outcome->error().display();
        // As the launch does after its first online start: from now on the
        // mods folder's own entries stay.
        std::ofstream(root / "data" / ".start_command") << "{}";
        return std::string();
    };
    auto sync = [&] { return sync_in(serial); };

    const auto files = synced_files(*build);
    std::uint64_t bytes = 0;
    for (const auto& [url, path] : files) {
        for (const demo::ServedFile& file : build->files()) {
            if (file.url == url) {
                bytes += static_cast<std::uint64_t>(file.size);
                break;
            }
        }
    }

    if (cold_only) {
        std::vector<double> wall, cpu;
        std::string error;
        for (int i = 0; i < runs; ++i) {
            fs::remove_all(root);
            cache = std::make_shared<zm_hash::cache::HashCache>(cache_file);
            const auto start = Clock::now();
            const double before = cpu_ms(RUSAGE_SELF);
            if (std::string failed = sync(); !failed.empty()) error = failed;
            wall.push_back(ms_since(start));
            cpu.push_back(cpu_ms(RUSAGE_SELF) - before);
            (void)PerfLines::take(*perf);
        }
        fmt::print("cold sync of {} files (median of {}): {:.0f} ms, CPU {:.0f} ms{}\n",
                   files.size(), runs, median(wall), median(cpu),
                   error.empty() ? "" : " [FAILED: " + error + "]");
        return error.empty() ? 0 : 1;
    }

    // Cold: an empty directory and an empty hash cache, then the reference on
    // the same files; alternated, and the median of each taken, since the
    // machine's load moves both.
    const fs::path curl_dir = work / "curl";
    {
        // A fresh clone has no work folder yet.
        std::error_code made;
        fs::create_directories(work, made);
        std::ofstream config(work / "curl.cfg");
        for (std::size_t i = 0; i < files.size(); ++i) {
            config << "url = \"" << files[i].first << "\"\noutput = \""
                   << (curl_dir / std::to_string(i)).string() << "\"\n";
        }
        if (!config.flush()) {
            std::fprintf(stderr, "cannot write %s\n", (work / "curl.cfg").c_str());
            return 1;
        }
    }
    bool reference_failed = false;
    fmt::print("cold sync of {} files, {:.1f} MiB{}, median of {} runs:\n", files.size(),
               static_cast<double>(bytes) / 1048576.0, serial ? " (serial mode)" : "", runs);
    std::vector<double> cold, curl, hash, cold_cpu, curl_cpu, hash_cpu;
    std::string cold_error;
    std::vector<std::string> cold_lines;
    for (int i = 0; i < runs; ++i) {
        fs::remove_all(root);
        cache = std::make_shared<zm_hash::cache::HashCache>(cache_file);
        auto start = Clock::now();
        double cpu = cpu_ms(RUSAGE_SELF);
        if (std::string error = sync(); !error.empty()) cold_error = error;
        cold.push_back(ms_since(start));
        cold_cpu.push_back(cpu_ms(RUSAGE_SELF) - cpu);
        cold_lines = PerfLines::take(*perf);

        fs::remove_all(curl_dir);
        fs::create_directories(curl_dir);
        cpu = cpu_ms(RUSAGE_CHILDREN);
        curl.push_back(reference_ms(
            fmt::format("curl -sf --no-progress-meter --connect-to {} --cacert '{}' --parallel "
                        "--parallel-max 8 -K '{}'",
                        connect_to, ZM_TEST_CA, (work / "curl.cfg").string()),
            reference_failed));
        curl_cpu.push_back(cpu_ms(RUSAGE_CHILDREN) - cpu);
        cpu = cpu_ms(RUSAGE_CHILDREN);
        hash.push_back(
            reference_ms(fmt::format("find '{}' -type f -print0 | xargs -0 sha1sum > /dev/null",
                                     curl_dir.string()),
                         reference_failed));
        hash_cpu.push_back(cpu_ms(RUSAGE_CHILDREN) - cpu);
    }
    print_lines(cold_lines);
    const double reference = median(curl) + median(hash);
    fmt::print(
        "cold sync: ours {:.0f} ms{}   curl --parallel-max 8 {:.0f} ms + sha1sum {:.0f} ms = "
        "{:.0f} ms{}   ratio {:.2f} (target <= 1.0)\n",
        median(cold), cold_error.empty() ? "" : " [FAILED: " + cold_error + "]", median(curl),
        median(hash), reference, reference_failed ? " [REFERENCE FAILED]" : "",
        median(cold) / reference);
    const double reference_cpu = median(curl_cpu) + median(hash_cpu);
    fmt::print(
        "cold sync CPU time: ours {:.0f} ms   curl {:.0f} ms + sha1sum {:.0f} ms   ratio {:.2f} "
        "(target <= 1.5)\n",
        median(cold_cpu), median(curl_cpu), median(hash_cpu), median(cold_cpu) / reference_cpu);

    // No-op with ten installed add-ons: one run places their jars, then every
    // run only checks them. As after a restart, the hash cache comes from its file.
    {
        zm_addons::state::AddonsState installed;
        for (const auto& addon : ten_addons()) {
            installed.entries.emplace_back(addon.slug, zm_addons::state::InstalledAddon{});
        }
        fs::create_directories(work / "launcher");
        (void)zm_addons::state::save_state(work / "launcher", installed);
    }
    with_addons = true;
    if (std::string error = sync(); !error.empty()) {
        std::fprintf(stderr, "add-on install run failed: %s\n", error.c_str());
        return 1;
    }
    (void)PerfLines::take(*perf);
    cache->save();
    std::vector<double> noop;
    std::string noop_error;
    const Stamp cache_before = stamp_of(cache_file);
    for (int i = 0; i < runs; ++i) {
        cache = std::make_shared<zm_hash::cache::HashCache>(cache_file);
        const auto start = Clock::now();
        if (std::string error = sync(); !error.empty()) noop_error = error;
        noop.push_back(ms_since(start));
    }
    const bool no_digest = stamp_of(cache_file) == cache_before;
    fmt::print("last no-op re-sync, ten add-ons installed:\n");
    auto lines = PerfLines::take(*perf);
    std::vector<std::string> last_run;
    for (auto& line : lines) {
        if (!last_run.empty() && last_run.back().find("sync total") != std::string::npos) {
            last_run.clear();
        }
        last_run.push_back(std::move(line));
    }
    print_lines(last_run);
    std::vector<double> walk;
    std::size_t walked = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        walked = stat_walk(root);
        walk.push_back(ms_since(start));
    }
    fmt::print(
        "no-op re-sync (median of {}): ours {:.1f} ms{}   stat walk of {} files {:.1f} ms   "
        "ratio {:.2f} (target <= 1.5)\n",
        runs, median(noop), noop_error.empty() ? "" : " [FAILED: " + noop_error + "]", walked,
        median(walk), median(noop) / median(walk));
    fmt::print("no-op digests: {}\n",
               no_digest ? "none (the hash cache answered every check; its file was not rewritten)"
                         : "some file was hashed again (the hash cache file was rewritten)");

    with_addons = false;

    // The default mode against serial mode, alternated run by run.
    std::vector<double> cold_modes[2], noop_modes[2];
    std::string modes_error;
    for (int i = 0; i < runs; ++i) {
        for (const bool serial_run : {false, true}) {
            fs::remove_all(root);
            cache = std::make_shared<zm_hash::cache::HashCache>(cache_file);
            auto start = Clock::now();
            if (std::string error = sync_in(serial_run); !error.empty()) modes_error = error;
            cold_modes[serial_run].push_back(ms_since(start));
            cache->save();
            cache = std::make_shared<zm_hash::cache::HashCache>(cache_file);
            start = Clock::now();
            if (std::string error = sync_in(serial_run); !error.empty()) modes_error = error;
            noop_modes[serial_run].push_back(ms_since(start));
        }
    }
    (void)PerfLines::take(*perf);
    fmt::print(
        "default against ZM_SYNC_SERIAL=1 (median of {}){}: cold {:.0f} ms / {:.0f} ms = {:.2f}   "
        "no-op {:.1f} ms / {:.1f} ms = {:.2f} (target <= 1.0)\n",
        runs, modes_error.empty() ? "" : " [FAILED: " + modes_error + "]", median(cold_modes[0]),
        median(cold_modes[1]), median(cold_modes[0]) / median(cold_modes[1]), median(noop_modes[0]),
        median(noop_modes[1]), median(noop_modes[0]) / median(noop_modes[1]));
    return cold_error.empty() && noop_error.empty() && modes_error.empty() && no_digest &&
                   !reference_failed
               ? 0
               : 1;
}
