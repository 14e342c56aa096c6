// The game start's own cost: from "start the game" to the process running,
// against a bare posix_spawn of the same command line, both with the stand-in
// game in the same run. Two figures each: until the spawn has returned, and
// until the game's main has run (the stand-in's record appears).
//
//   zm_bench_game_start [work-dir] [--runs N]

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launch/game_start.h"
#include "zm_game/args.h"
#include "zm_game/env.h"
#include "zm_rt/block_on.h"
#include "zm_rt/runtime.h"
#include "zm_test/standin.h"

namespace fs = std::filesystem;
namespace standin = zm_test::standin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTemplate =
    "-cp ${classpath} StandInGame --username ${auth_player_name} --gameDir ${game_directory} "
    "--accessToken ${auth_access_token} --uuid ${auth_uuid}";

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls for the file, so a main_ran figure can be late by about one sleep of 200 microseconds.
// Both sides wait this way, which keeps the comparison even.
void wait_for(const fs::path& file) {
    while (!fs::exists(file)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Both times count from the same start, so main_ran includes spawned; the difference is what the
// child needed to reach its record.
struct Sample {
    double spawned = 0;   // the start returned with a running process
    double main_ran = 0;  // the game's record is there
};

// Both methods sort the stored values in place, so measuring order is lost after the first call.
// They need at least one value.
struct Stats {
    std::vector<double> values;
    double median() {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    // The index is rounded down. With 15 runs it is 15 * 9 / 10 = 13, the second largest value;
    // with 10 runs it is 9, the largest.
    double p90() {
        std::sort(values.begin(), values.end());
        return values[values.size() * 9 / 10];
    }
};

}  // namespace

int main(int argc, char** argv) {
    fs::path work = "/tmp/zm-bench/game-start";
    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::stoi(argv[++i]);
        } else {
            work = arg;
        }
    }
    // The whole work directory is deleted before anything is planted, including one named on the
    // command line. It must not hold files that are to be kept.
    fs::remove_all(work);
    const fs::path data_dir = work / "data";
    const fs::path game_dir = work / "game";
    const fs::path launcher_dir = work / "launcher";
    standin::plant_game(data_dir);
    fs::create_directories(game_dir);
    fs::create_directories(launcher_dir);
    standin::set_control(game_dir, "exit0");
    const fs::path record = game_dir / "standin-record.json";

    auto runtime = std::move(*zm_rt::Runtime::create());
    zm_core::GameSeams seams;
    seams.monitor.hide_after = std::chrono::hours(1);
    // /bin/true exits at once and does nothing, so a relaunch, if one were asked for, would not
    // start a real launcher.
    seams.relaunch_program = [] { return std::expected<fs::path, std::string>("/bin/true"); };
    auto game = std::make_shared<zm_core::GameService>(seams);
    auto events = std::make_shared<zm_core::EventService>();
    const zm_core::launch::GameStartContext context{launcher_dir,       data_dir, game_dir, "2.0.0",
                                                    "play.example.org", game,     events};
    // The template, user name, memory size and server address here must match those given to the
    // bare command line below. If one side changes alone, the two runs no longer start the same
    // command.
    zm_core::launch::GameStartRequest request;
    request.template_text = kTemplate;
    request.options.username = "Bench";
    request.options.ram = 512;

    // The same command line for the bare spawn.
    zm_game::args::CommandInputs inputs;
    inputs.template_text = kTemplate;
    inputs.username = "Bench";
    inputs.default_server_address = "play.example.org";
    inputs.data_dir = data_dir;
    inputs.game_dir = game_dir;
    auto command = zm_game::args::prepare_command(inputs);
    // An error from prepare_command is carried over into tokens, so the single check below covers
    // both steps.
    auto tokens =
        command ? zm_game::args::template_tokens(*command) : std::unexpected(command.error());
    if (!tokens) {
        fmt::print(stderr, "command line: {}\n", tokens.error().display());
        return 1;
    }
    const fs::path java = data_dir / "java" / "bin" / "java";
    // The first entry is the program path, as argv[0] must be; the JVM and game arguments follow.
    // The 512 is the same memory size as in the request above.
    std::vector<std::string> argv_text = {java.string()};
    for (auto& arg : zm_game::args::build_argument_list(std::nullopt, 512, std::nullopt, *tokens)) {
        argv_text.push_back(arg);
    }
    // These pointers refer into the strings of argv_text, so they are taken after that vector is
    // complete. Adding a string later could move the others and leave the pointers dangling.
    // posix_spawn finds the end of the list by the null pointer.
    std::vector<char*> child_argv;
    for (auto& arg : argv_text) child_argv.push_back(arg.data());
    child_argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [name, value] : zm_game::env::inherited_environment()) {
        env_text.push_back(name + "=" + value);
    }
    // Same rule as for the arguments: env_text must stay unchanged and alive for as long as
    // bare_run is used.
    std::vector<char*> child_env;
    for (auto& entry : env_text) child_env.push_back(entry.data());
    child_env.push_back(nullptr);

    // One timed start through the launcher's own code. The record of the previous run is removed
    // first, since wait_for would otherwise return at once. The run ends when the game service
    // reports no running game, so the next sample does not overlap with this one.
    auto launcher_run = [&]() -> Sample {
        fs::remove(record);
        Sample sample;
        const auto start = Clock::now();
        auto started =
            zm_rt::block_on(runtime->executor(), zm_core::launch::start_game(context, request));
        sample.spawned = ms_since(start);
        // The outer check is for block_on itself, the inner one for the start; either failure ends
        // the bench, as a missing sample would distort the medians.
        if (!started || !*started) {
            fmt::print(stderr, "start failed\n");
            std::exit(1);
        }
        wait_for(record);
        sample.main_ran = ms_since(start);
        while (game->is_game_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sample;
    };
    // The same steps as launcher_run with a plain posix_spawn. The file actions are prepared
    // before the clock starts, so their setup is not charged to the spawn; they make the child
    // start in the game directory.
    auto bare_run = [&]() -> Sample {
        fs::remove(record);
        Sample sample;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, game_dir.c_str());
        const auto start = Clock::now();
        pid_t pid = 0;
        const int rc =
            posix_spawn(&pid, java.c_str(), &actions, nullptr, child_argv.data(), child_env.data());
        sample.spawned = ms_since(start);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself and not -1, so rc is what gets printed.
        if (rc != 0) {
            fmt::print(stderr, "posix_spawn failed: {}\n", rc);
            std::exit(1);
        }
        wait_for(record);
        sample.main_ran = ms_since(start);
        // Waiting for the child reaps it and makes sure it has ended before the next launcher run
        // begins.
        int status = 0;
        ::waitpid(pid, &status, 0);
        return sample;
    };

    launcher_run();  // the first start detects Java; later ones answer from the cache
    // The bare side gets one discarded run too, so neither side has its very first start among the
    // samples.
    bare_run();
    Stats launcher_spawned, launcher_main, bare_spawned, bare_main;
    // The two sides alternate, so a slow phase of the machine falls on both and not on one series
    // alone.
    for (int i = 0; i < runs; ++i) {
        const Sample l = launcher_run();
        const Sample b = bare_run();
        launcher_spawned.values.push_back(l.spawned);
        launcher_main.values.push_back(l.main_ran);
        bare_spawned.values.push_back(b.spawned);
        bare_main.values.push_back(b.main_ran);
    }
    fmt::print("game start, {} runs (median / p90 ms):\n", runs);
    fmt::print("  to spawned     launcher {:8.2f} / {:8.2f}   bare posix_spawn {:8.2f} / {:8.2f}\n",
               launcher_spawned.median(), launcher_spawned.p90(), bare_spawned.median(),
               bare_spawned.p90());
    fmt::print("  to main ran    launcher {:8.2f} / {:8.2f}   bare posix_spawn {:8.2f} / {:8.2f}\n",
               launcher_main.median(), launcher_main.p90(), bare_main.median(), bare_main.p90());
    runtime->shutdown();
    return 0;
}
