// An add-on install (4 jars × 8 MiB, each verified against the signed list)
// beside sequential curl downloads of the same jars plus sha256sum, then the
// same install again, where every jar is already in place.
//
//   zm_bench_addons [work-dir]

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "reference_command.h"
#include "zm_addons/service.h"
#include "zm_build/build_config.h"
#include "zm_net/clients.h"
#include "zm_rt/block_on.h"
#include "zm_rt/runtime.h"
#include "zm_test/demo/addons.h"
#include "zm_test/fixture_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Both sides use this name in their URLs and are redirected to the local fixture server by a
// connect-to rule, so it never has to resolve.
constexpr const char* kApiHost = "launcher.zelmora.test";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zm-bench-addons";
    // Deletes everything under the work directory so that the first install starts with no jars
    // and no hash cache. A directory given as the argument must therefore hold nothing worth
    // keeping.
    fs::remove_all(work);
    fs::create_directories(work / "launcher");
    fs::create_directories(work / "curl");

    zm_test::demo::DemoAddon pack;
    pack.slug = "bench";
    pack.name = "Bench";
    for (int i = 0; i < 4; ++i) {
        const std::string name = fmt::format("bench-{}.jar", i);
        // 8 << 20 is 8,388,608 bytes, so the four jars come to 32 MiB for each side.
        pack.jars.push_back({name, zm_test::demo::addon_jar_bytes(name, std::size_t{8} << 20)});
    }
    zm_test::FixtureServer server;
    zm_test::demo::serve_addons(server, {pack});

    const auto deployment = zm_build::compiled_deployment();
    auto rt = std::move(*zm_rt::Runtime::create());
    auto options = zm_net::HttpClientsOptions::from(deployment);
    options.user_agent = "Zelmora-Launcher/2.0.0";
    options.connect_to = {server.connect_to()};
    auto clients =
        zm_net::make_http_clients(zm_net::http::make_engine(rt->executor()), options).value();
    auto service = std::make_shared<const zm_addons::AddonService>(zm_addons::AddonService{
        {std::string("https://") + kApiHost, std::move(clients),
         zm_security::SigningKey::from_spki_base64(deployment.signing_public_key)},
        work / "launcher",
        std::make_shared<zm_hash::cache::HashCache>(work / "data" / ".hash_cache.json"),
        [] { return false; }});

    // Both runs share the service, its hash cache and the game directory, so the second starts
    // from whatever the first left behind. The order of the two calls below is part of the
    // measurement.
    auto install = [&] {
        const auto start = Clock::now();
        auto done = zm_rt::block_on(rt->executor(), [&] {
            return zm_addons::service::install_addon(service, work / "game", "bench", {});
        });
        // Taken before the result is examined, so checking and reporting a failure do not count as
        // install time.
        const double seconds = seconds_since(start);
        // Two layers can fail: done itself may be empty, or it may hold an install result without
        // a value.
        const bool ok = done && done->has_value();
        if (!ok) std::fprintf(stderr, "install failed\n");
        return std::pair{seconds, ok};
    };
    const auto [first, first_ok] = install();
    const auto [second, second_ok] = install();

    std::string command =
        fmt::format("curl -sf --no-progress-meter --connect-to '{}' --cacert '{}'",
                    server.connect_to(), zm_test::test_ca_file().string());
    std::string files;
    for (const auto& jar : pack.jars) {
        const fs::path out = work / "curl" / jar.file_name;
        // Each jar adds one output and URL pair to a single command, so one curl process fetches
        // them one after another and can reuse its connection.
        command += fmt::format(" -o '{}' https://{}{}", out.string(), kApiHost,
                               zm_test::demo::addon_download_path(jar.file_name));
        files += " '" + out.string() + "'";
    }
    // The hashing stands in for the verification the install does. With && it runs only after curl
    // succeeded, so a failed download makes the whole command fail.
    command += " && sha256sum" + files + " >/dev/null";
    bool reference_failed = false;
    const double reference = time_reference(command, reference_failed);

    // The ratio is our time over the reference: 300 ms against 400 ms prints 0.75, and a value
    // below 1 means the install was faster.
    fmt::print(
        "add-on install, 4 jars x 8 MiB: ours {:.0f} ms{}   curl + sha256sum {:.0f} ms{}   "
        "ratio {:.2f} (target <= 1.0)\n",
        first * 1000, first_ok ? "" : " [FAILED]", reference * 1000,
        reference_failed ? " [REFERENCE FAILED]" : "", first / reference);
    // With 400 ms for the first run and 10 ms for the second this prints 2.5 %.
    fmt::print(
        "second install, every jar in place: {:.1f} ms{}   {:.1f} % of the first (target <= 5 %)\n",
        second * 1000, second_ok ? "" : " [FAILED]", second / first * 100);
    // Only failed runs change the exit status; a missed target shows in the printed figures alone.
    return first_ok && second_ok && !reference_failed ? 0 : 1;
}
