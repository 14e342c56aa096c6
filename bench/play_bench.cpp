// Play on an up-to-date game directory, from the request to the game process
// running, against the no-op sync alone, both through the same core, the same
// test peer serving the full demo build, and the stand-in game, in one run.
//
//   zm_bench_play [work-dir] [--runs N] [--no-system-java]
//
// Each run alternates the two, and the medians are compared: the machine's load
// moves both. The launch's own phase lines of the last Play are printed.
// ZM_SYNC_SERIAL=1 runs both in serial mode.
//
// The system Java is looked for as a player's launcher does (JAVA_HOME and PATH
// of this process), with the managed runtime planted in the data directory, and
// every Play starts with the detection's memory empty, as the first Play after
// each start of the launcher does. --no-system-java looks nowhere instead.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core.h"
#include "launch/game_sync.h"
#include "zm_build/build_config.h"
#include "zm_log/logger.h"
#include "zm_log/writer_thread.h"
#include "zm_paths/read.h"
#include "zm_rt/block_on.h"
#include "zm_rt/unique_function.h"
#include "zm_test/demo/build.h"
#include "zm_test/fixture_server.h"
#include "zm_test/signer.h"
#include "zm_test/standin.h"

namespace fs = std::filesystem;
namespace standin = zm_test::standin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kApiHost = "launcher.zelmora.test";
constexpr auto kWait = std::chrono::seconds(120);

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Collects the "[Perf]" lines as they are logged.
class PerfLines final : public zm_log::LineSink {
  public:
    struct Shared {
        std::mutex mutex;
        std::vector<std::string> lines;
    };

    explicit PerfLines(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::expected<void, zm_paths::SysError> write(std::string_view line) override {
        const auto at = line.find("[Perf]");
        if (at == std::string_view::npos) return {};
        auto text = line.substr(at);
        text = text.substr(0, text.find_last_not_of('\n') + 1);
        std::lock_guard lock(shared_->mutex);
        shared_->lines.emplace_back(text);
        return {};
    }

  private:
    std::shared_ptr<Shared> shared_;
};

// The lines logged since the last call; the writer runs on its own thread, so
// this waits until a line holding `last` is among them (or a second passed).
std::vector<std::string> take_lines(PerfLines::Shared& shared, std::string_view last) {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        {
            std::lock_guard lock(shared.mutex);
            const bool done = std::any_of(
                shared.lines.begin(), shared.lines.end(),
                [&](const std::string& l) { return l.find(last) != std::string::npos; });
            if (done || Clock::now() > deadline) return std::exchange(shared.lines, {});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The whole milliseconds of the "[Perf] launch total (to spawn)" line, or -1.
double logged_total(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        constexpr std::string_view kTotal = "[Perf] launch total (to spawn): ";
        if (line.starts_with(kTotal)) return std::atof(line.c_str() + kTotal.size());
    }
    return -1;
}

template <class T>
std::optional<T> wait_future(zm_core::Future<T> future) {
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    future.then([](zm_rt::UniqueFunction<void()> f) { f(); },
                [done](T value) { done->set_value(std::move(value)); });
    if (result.wait_for(kWait) != std::future_status::ready) return std::nullopt;
    return result.get();
}

std::string start_template() {
    return "java -cp ${classpath}:" + standin::game_jar().string() +
           " StandInGame --username ${auth_player_name} --uuid ${auth_uuid}"
           " --accessToken ${auth_access_token} --gameDir ${game_directory}"
           " --quickPlayMultiplayer ${quickPlayMultiplayer}";
}

// The launcher API's answers besides the build: the version check, the signed
// start command and one signed server list.
bool serve_launch_documents(zm_test::FixtureServer& server) {
    const zm_test::Signer signer;
    nlohmann::ordered_json start = {{"linux", start_template()}, {"osx", start_template()}};
    signer.sign_json(start);
    server.add_json(kApiHost, "/meta/start", start.dump());
    server.add_json(kApiHost, "/meta/launcher-version", R"({"version":"2.0.0"})");
    nlohmann::ordered_json list = {
        {"servers", {{{"name", "Main"}, {"ip", "127.0.0.1:25599"}, {"resourcePackPrompt", false}}}},
        {"region", "ru"}};
    if (auto signed_list = signer.sign_document(zm_test::SignedKind::Servers, list); !signed_list) {
        fmt::print(stderr, "server list: {}\n", signed_list.error());
        return false;
    }
    server.add_json(kApiHost, "/api/servers", list.dump());
    return true;
}

zm_core::CoreConfig core_config(const fs::path& home, std::string connect_to) {
    zm_core::CoreConfig config;
    config.dirs = zm_paths::app_dirs_from(
                      [&](const char* name) -> std::optional<std::string> {
                          if (std::string_view(name) == "HOME") return home.string();
                          return std::nullopt;
                      },
                      std::nullopt)
                      .value();
    config.deployment = zm_build::compiled_deployment();
    config.deployment.launcher_version = "2.0.0";
    config.deployment.development_build = true;
    config.deployment.api_base_url = std::string("https://") + kApiHost;
    config.deployment.root_certificates_pem =
        zm_paths::read_to_string(zm_test::test_ca_file()).value_or("");
    config.user_agent = "Zelmora-Launcher/2.0.0";
    config.connect_to = {std::move(connect_to)};
    return config;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "zm-bench-play";
    int runs = 7;
    bool system_java = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--no-system-java") {
            system_java = false;
        } else {
            work = arg;
        }
    }
    auto build = zm_test::demo::DemoBuild::generate();
    if (!build) {
        fmt::print(stderr, "{}\n", build.error().display());
        return 1;
    }
    zm_test::FixtureServer server;
    build->serve(server);
    if (!serve_launch_documents(server)) return 1;

    auto perf = std::make_shared<PerfLines::Shared>();
    auto queue = std::make_shared<zm_log::LineQueue>();
    zm_log::WriterGuard writer(queue, std::make_unique<PerfLines>(perf));
    zm_log::install_subscriber(zm_log::Level::Info, queue);

    std::error_code removed;
    fs::remove_all(work, removed);
    const auto config = core_config(work / "home", server.connect_to());
    zm_core::CoreSeams seams;
    seams.game.monitor.hide_after = std::chrono::hours(1);
    if (!system_java) seams.game.java_lookup = [] { return zm_game::java::JavaLookup{}; };
    seams.game.relaunch_program = [] {
        return std::expected<fs::path, std::string>(fs::path("/bin/true"));
    };
    auto started = zm_core::Core::start(config, std::move(seams));
    if (!started) {
        fmt::print(stderr, "core did not start: {}\n", started.error());
        return 1;
    }
    auto core = *started;
    const fs::path data_dir = config.dirs.data_dir;
    const fs::path game_dir = config.dirs.game_dir;
    standin::plant_java(data_dir / "java" / "bin" / "java", standin::FakeJava::Wrapper21);
    fs::create_directories(game_dir);
    fs::create_directories(config.dirs.launcher_dir);
    // The game ends by itself once it has written its record.
    standin::set_control(game_dir, "exit0");
    const fs::path record = game_dir / "standin-record.json";

    struct PlayRun {
        std::string error;  // empty: the game was spawned and ran
        double spawned = 0;
        double main_ran = 0;
    };
    // The detection's memory as a freshly started launcher has it: empty.
    auto forget_java = [&] {
        auto& cache = *core->game()->java_cache;
        std::lock_guard lock(cache.mutex);
        cache.candidates.reset();
    };
    auto play = [&]() -> PlayRun {
        fs::remove(record);
        forget_java();
        zm_core::LaunchRequest request;
        request.username = "Bench";
        request.ram = 512;
        request.auto_connect = true;
        PlayRun run;
        const auto start = Clock::now();
        auto result = wait_future(core->launch_game(request));
        run.spawned = ms_since(start);
        if (!result) return {"no answer in time"};
        if (!*result) return {(*result).error().display};
        if (standin::wait_for_record(game_dir).empty()) return {"the game left no record"};
        run.main_ran = ms_since(start);
        const auto deadline = Clock::now() + kWait;
        while (core->game()->is_game_running() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (core->game()->is_game_running()) return {"the game did not end"};
        return run;
    };
    // The sync exactly as the launch runs it, with nothing around it.
    const bool serial = zm_sync::pipeline::serial_mode_enabled();
    auto noop_sync = [&]() -> std::string {
        zm_core::launch::GameSyncServices services{
            .state = core->state(),
            .sync = core->sync(),
            .events = core->events(),
            .game_dir = core->settings()->game_dir(),
            .addon_step = {},
        };
        auto session = zm_core::launch::make_sync_session(services);
        // No system Java, as the core's lookup here answers.
        auto outcome = zm_rt::block_on(core->executor(), [&services, session, serial]() {
            return zm_core::launch::run_game_sync(
                services, session, zm_sync::pipeline::JavaReady::known(false), serial);
        });
        if (!outcome) return outcome.error().display();
        if (!*outcome) return outcome->error().display();
        return {};
    };

    // The first Play fills the empty directory; every later one finds it up to date.
    const auto cold_start = Clock::now();
    if (auto first = play(); !first.error.empty()) {
        fmt::print(stderr, "first Play failed: {}\n", first.error);
        return 1;
    }
    fmt::print("first Play into an empty directory ({} files): {:.0f} ms\n", build->counts().files,
               ms_since(cold_start));
    (void)take_lines(*perf, "launch total");

    // The detection alone, as Play pays it on an empty memory.
    auto detection = [&]() -> double {
        zm_game::java::JavaCache cache;
        const auto lookup = core->game()->java_lookup();
        const auto start = Clock::now();
        (void)zm_game::java::detect_system_java(cache, lookup);
        return ms_since(start);
    };

    std::vector<double> sync_ms, spawned_ms, main_ms, logged_ms, detect_ms;
    std::string play_error, sync_error;
    std::vector<std::string> last_lines;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (auto error = noop_sync(); !error.empty()) sync_error = error;
        sync_ms.push_back(ms_since(start));
        (void)take_lines(*perf, "sync total");

        if (system_java) detect_ms.push_back(detection());

        const PlayRun run = play();
        if (!run.error.empty()) {
            play_error = run.error;
            break;
        }
        spawned_ms.push_back(run.spawned);
        main_ms.push_back(run.main_ran);
        last_lines = take_lines(*perf, "launch total");
        logged_ms.push_back(logged_total(last_lines));
    }
    core->stop();

    fmt::print("last Play on the up-to-date directory:\n");
    for (const auto& line : last_lines) fmt::print("    {}\n", line);
    const double sync = median(sync_ms);
    const double spawned = median(spawned_ms);
    fmt::print("no-op sync alone{} (median of {}): {:.1f} ms{}\n", serial ? " (serial mode)" : "",
               runs, sync, sync_error.empty() ? "" : " [REFERENCE FAILED: " + sync_error + "]");
    fmt::print(
        "Play to game spawned (median of {}): {:.1f} ms (logged total {:.0f} ms){}   "
        "to the game's main {:.1f} ms\n",
        spawned_ms.size(), spawned, median(logged_ms),
        play_error.empty() ? "" : " [FAILED: " + play_error + "]", median(main_ms));
    if (system_java) {
        fmt::print("system Java detection alone, empty memory (median of {}): {:.1f} ms\n",
                   detect_ms.size(), median(detect_ms));
    } else {
        fmt::print("system Java: none looked for (--no-system-java)\n");
    }
    fmt::print("Play adds {:.1f} ms to the no-op sync (target <= 300 ms), ratio {:.2f}\n",
               spawned - sync, sync > 0 ? spawned / sync : 0.0);
    return play_error.empty() && sync_error.empty() ? 0 : 1;
}
