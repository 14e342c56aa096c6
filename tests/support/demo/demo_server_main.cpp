// zm-demo-server [--seed N] [--revision 1|2] [--keep-game-version] [--fault NAME] [--dir DIR]
//                [--secrets FILE]
//
// Generates the demo game build and serves it as the launcher API and the
// vendor hosts on 127.0.0.1, plays the Microsoft sign-in services (signing in
// the demo player), and answers the game's status ping as the game server.
// Prints the HTTPS port on the first line of standard output and the game
// server's port on the second, then runs until SIGINT/SIGTERM. SIGUSR1 takes
// the HTTPS server down (every connection reset, as if it had stopped) and
// SIGUSR2 brings it back on the same port; the status ping keeps answering.
// With --dir the served tree is also written there (kept when it already holds
// this build). Reach it with: curl --connect-to ::127.0.0.1:<port> --cacert
// <pki>/test-ca.pem and the launcher with ZM_DEV_CONNECT_TO=::127.0.0.1:<port>
// ZM_DEV_GAME_CONNECT_TO=127.0.0.1:<game port>. With --secrets, every secret
// the services handed out or took (sign-in codes and tokens, launch tokens)
// is written to FILE, one per line, as the server stops.
#include <fmt/format.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "zm_build/build_config.h"
#include "zm_test/auth_peer.h"
#include "zm_test/demo/build.h"
#include "zm_test/demo/feeds.h"
#include "zm_test/demo/status_responder.h"
#include "zm_test/fixture_server.h"
#include "zm_test/signer.h"

namespace {

using zm_test::demo::BuildOptions;
using zm_test::demo::Fault;

int usage() {
    fmt::print(
        stderr,
        "usage: zm-demo-server [--seed N] [--revision 1|2] [--keep-game-version]\n"
        "                      [--fault none|library-not-in-manifest|bad-section-signature|\n"
        "                               tampered-asset-index|wrong-digest|"
        "wrong-asset-digest]\n"
        "                      [--dir DIR] [--secrets FILE]\n");
    return 2;
}

std::optional<Fault> parse_fault(std::string_view name) {
    for (const Fault fault :
         {Fault::None, Fault::LibraryNotInManifest, Fault::BadSectionSignature,
          Fault::TamperedAssetIndex, Fault::WrongDigest, Fault::WrongAssetDigest}) {
        if (zm_test::demo::fault_name(fault) == name) return fault;
    }
    return std::nullopt;
}

template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct Arguments {
    BuildOptions options;
    std::optional<std::filesystem::path> dir;
    std::optional<std::filesystem::path> secrets;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--keep-game-version") {
            args.options.change_game_version = false;
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view value = argv[++i];
        if (flag == "--seed") {
            const auto seed = parse_number<std::uint64_t>(value);
            if (!seed) return std::nullopt;
            args.options.seed = *seed;
        } else if (flag == "--revision") {
            const auto revision = parse_number<int>(value);
            if (!revision || (*revision != 1 && *revision != 2)) return std::nullopt;
            args.options.revision = *revision;
        } else if (flag == "--fault") {
            const auto fault = parse_fault(value);
            if (!fault) return std::nullopt;
            args.options.fault = *fault;
        } else if (flag == "--dir") {
            args.dir = std::filesystem::path(value);
        } else if (flag == "--secrets") {
            args.secrets = std::filesystem::path(value);
        } else {
            return std::nullopt;
        }
    }
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = parse_arguments(argc, argv);
    if (!args) return usage();

    const auto build = zm_test::demo::DemoBuild::generate(args->options);
    if (!build) {
        fmt::print(stderr, "zm-demo-server: {}\n", build.error().display());
        return 1;
    }
    if (args->dir) {
        if (auto saved = build->save(*args->dir); !saved) {
            fmt::print(stderr, "zm-demo-server: {}\n", saved.error().display());
            return 1;
        }
    }

    // Block the stop signals before any thread starts, so that only sigwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGUSR1);
    sigaddset(&stop_signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        zm_test::FixtureServer server;
        build->serve(server);
        // This launcher's own version, signed: the start-up check finds it current.
        nlohmann::ordered_json launcher_version{{"version", zm_build::kLauncherVersion}};
        zm_test::Signer().sign_json(launcher_version);
        std::string api_host = build->api_base();
        api_host = api_host.substr(api_host.find("://") + 3);
        api_host = api_host.substr(0, api_host.find('/'));
        server.add_json(api_host, "/meta/launcher-version", launcher_version.dump());
        // Sign-in: the authorise page redirects at once (scripts/demo-browser
        // follows it), and the account is the demo player, whose head the
        // vendor stand-in knows.
        zm_test::AuthPeer sign_in(server, zm_build::compiled_deployment().microsoft_auth);
        sign_in.set_profile(fmt::format(
            R"({{"id":"{}","name":"{}","skins":[{{"id":"s1","state":"ACTIVE","url":"https://{}/texture/{}","variant":"CLASSIC"}}],"capes":[]}})",
            zm_test::demo::kDemoProfileId, zm_test::demo::kDemoNickname, zm_build::kTextureHosts[0],
            zm_test::demo::kDemoProfileId));
        const zm_test::demo::StatusResponder game_server({
            .version_name = build->game_version(),
            .players_online = 7,
            .players_max = 100,
            .description = "Zelmora: демо-сервер",
        });
        // Both lines in one write: a reader that takes only the first and closes
        // the pipe never makes a later write fail.
        fmt::print("{}\n{}\n", server.port(), game_server.port());
        std::fflush(stdout);
        const auto counts = build->counts();
        fmt::print(stderr,
                   "zm-demo-server: game {} (seed {}, revision {}, fault {}): {} files, {} bytes, "
                   "on 127.0.0.1:{}, game server status on 127.0.0.1:{}\n"
                   "  curl --connect-to {} --cacert {} {}/meta/manifest\n",
                   build->game_version(), args->options.seed, args->options.revision,
                   zm_test::demo::fault_name(args->options.fault), counts.files, counts.bytes,
                   server.port(), game_server.port(), server.connect_to(),
                   zm_test::test_ca_file().string(), build->api_base());
        for (;;) {
            int received = 0;
            sigwait(&stop_signals, &received);
            if (received != SIGUSR1 && received != SIGUSR2) break;
            server.set_down(received == SIGUSR1);
            fmt::print(stderr, "zm-demo-server: {}\n", received == SIGUSR1 ? "down" : "up");
        }
        if (args->secrets) {
            std::string lines = std::string(zm_test::demo::kLaunchToken) + "\n";
            for (const std::string& secret : sign_in.secrets()) lines += secret + "\n";
            std::ofstream(*args->secrets, std::ios::binary) << lines;
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "zm-demo-server: {}\n", e.what());
        return 1;
    }
    return 0;
}
