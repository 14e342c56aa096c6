// Download throughput of zm_net against the curl command line on the same files
// served by the fixture server in a child process.
//
//   zm_bench_download [work-dir] [--mib N] [--small N]

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "reference_command.h"
#include "server_process.h"
#include "zm_build/build_config.h"
#include "zm_net/download.h"
#include "zm_rt/block_on.h"
#include "zm_rt/semaphore.h"
#include "zm_rt/task_group.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// On Linux ru_maxrss is given in KiB and is the highest resident size so far, so it never falls
// back after a large download. A later reading therefore includes earlier peaks, and the order of
// the downloads in main matters. RUSAGE_SELF leaves out child processes, so curl and the fixture
// server do not count.
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Fills the file with bytes that depend on the seed alone. A file that already has the wanted size
// is kept, so a second run on the same work directory skips the writing; one cut short by an
// interrupted run has another size and is written again.
void write_random(const fs::path& path, std::size_t size, std::uint64_t seed) {
    if (fs::exists(path) && fs::file_size(path) == size) return;
    std::mt19937_64 random(seed);
    std::ofstream file(path, std::ios::binary);
    std::string block(1 << 20, '\0');  // written in pieces: the peak memory figure must be ours
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<char>(random());
        file.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "zm-bench-download";
    std::size_t mib = 256;
    int small = 500;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mib" && i + 1 < argc) {
            mib = std::stoul(argv[++i]);
        } else if (arg == "--small" && i + 1 < argc) {
            small = std::stoi(argv[++i]);
        } else {
            work = arg;
        }
    }
    const fs::path root = work / "root";
    fs::create_directories(root / "small");
    write_random(root / "big.bin", mib << 20, 1);
    write_random(root / "quarter.bin", (mib << 20) / 4, 2);
    // The fixed seed gives the same sizes in each run, which lets write_random find its earlier
    // files and keep them. Sizes run from 1024 to 65535 bytes, since the remainder is at most
    // 64511.
    std::mt19937 sizes(3);
    for (int i = 0; i < small; ++i) {
        write_random(root / "small" / std::to_string(i), 1024 + sizes() % (63 * 1024),
                     100 + static_cast<std::uint64_t>(i));
    }
    const fs::path out = work / "out";
    // Earlier output is removed so that both sides write new files instead of replacing old ones.
    // The inputs under root stay.
    fs::remove_all(out);
    fs::create_directories(out / "ours");
    fs::create_directories(out / "curl");

    ServerProcess server(ZM_FIXTURE_SERVER, root.c_str());
    if (server.port == 0) {
        std::fprintf(stderr, "fixture server did not start\n");
        return 1;
    }
    const std::string connect_to = fmt::format("::127.0.0.1:{}", server.port);
    const std::string base = "https://libraries.minecraft.test/";

    auto rt = std::move(*zm_rt::Runtime::create());
    auto options = zm_net::HttpClientsOptions::from(zm_build::compiled_deployment());
    options.user_agent = "Zelmora-Launcher/2.0.0";
    options.connect_to = {connect_to};
    options.allowed_download_domains = zm_build::compiled_deployment().allowed_download_domains;
    auto clients =
        zm_net::make_http_clients(zm_net::http::make_engine(rt->executor()), options).value();
    // One attempt per file: a failed transfer then shows up as a failure instead of being hidden
    // in a longer time with retries.
    zm_net::download::DownloadOptions once;
    once.max_attempts = 1;

    // Blocks the calling thread until the download ends. The result has two layers: the outer one
    // tells whether the coroutine could be run to its end, the inner bool whether the download
    // succeeded. Callers fold a missing outer value into false.
    auto fetch = [&](const std::string& name, const fs::path& dest) {
        return zm_rt::block_on(rt->executor(), [&]() -> zm_rt::Awaitable<bool> {
            const zm_net::download::ProgressCallback none;
            auto r = co_await zm_net::download::download_attempts(clients, base + name, dest, none,
                                                                  once);
            co_return r.has_value();
        });
    };

    // Large files: a quarter-size file first, so that peak memory can be compared.
    const bool quarter_ok = fetch("quarter.bin", out / "ours" / "quarter.bin").value_or(false);
    // Must be read before the big download starts, because the peak can't be lowered afterwards.
    // If memory use does not depend on file size, the two figures stay close although the second
    // file is four times as large.
    const long rss_quarter = peak_rss_kib();
    auto start = Clock::now();
    const bool big_ok = fetch("big.bin", out / "ours" / "big.bin").value_or(false);
    const double ours_big = seconds_since(start);
    const long rss_big = peak_rss_kib();
    // The -f option turns an HTTP error status into a failing exit code, so an error page is not
    // timed as if it were the file. The test CA is needed because the URLs are https.
    const std::string curl = fmt::format(
        "curl -sf --no-progress-meter --connect-to {} --cacert '{}' ", connect_to, ZM_TEST_CA);
    bool reference_failed = false;
    const double curl_big = time_reference(
        curl + fmt::format("-o '{}' {}big.bin", (out / "curl" / "big.bin").string(), base),
        reference_failed);
    fmt::print(
        "large file ({} MiB): ours {:7.1f} MiB/s{}   curl {:7.1f} MiB/s{}   time ratio {:.2f} "
        "(target <= 1.10)\n",
        mib, static_cast<double>(mib) / ours_big, big_ok ? "" : " [FAILED]",
        static_cast<double>(mib) / curl_big, reference_failed ? " [REFERENCE FAILED]" : "",
        ours_big / curl_big);
    fmt::print("peak RSS: {} KiB after a {} MiB file{}, {} KiB after a {} MiB file\n", rss_quarter,
               mib / 4, quarter_ok ? "" : " [FAILED]", rss_big, mib);
    // The large-file outcome is saved here because reference_failed is cleared before the
    // small-file commands.
    bool failed = !quarter_ok || !big_ok || reference_failed;

    // Small files, at most eight at a time.
    start = Clock::now();
    auto ok = zm_rt::block_on(rt->executor(), [&]() -> zm_rt::Awaitable<int> {
        auto ex = co_await asio::this_coro::executor;
        // The semaphore and the group live in this coroutine's frame, and the tasks refer to the
        // semaphore by reference. join_all has to be awaited before the frame ends, or running
        // tasks would be left with a dangling reference.
        zm_rt::Semaphore limit(8);
        zm_rt::TaskGroup<bool> group(ex);
        for (int i = 0; i < small; ++i) {
            // The index is captured by value because the loop changes it while earlier tasks may
            // not have read it yet; everything else is shared by reference.
            group.spawn([&, i]() -> zm_rt::Awaitable<bool> {
                // The permit is a local of the task, so it is held through the whole download. All
                // the tasks are spawned at once, and those beyond the eighth wait here.
                auto permit = co_await limit.acquire();
                const zm_net::download::ProgressCallback none;
                auto r = co_await zm_net::download::download_attempts(
                    clients, base + "small/" + std::to_string(i), out / "ours" / std::to_string(i),
                    none, once);
                co_return r.has_value();
            });
        }
        auto results = co_await group.join_all();
        int n = 0;
        // A task counts when it finished without an error of its own and its download returned
        // true; testing the first alone would count failed downloads as good.
        for (auto& r : results) n += r && *r ? 1 : 0;
        co_return n;
    });
    const double ours_small = seconds_since(start);
    {
        // The enclosing block closes the stream before curl starts, so that buffered lines reach
        // the disk and curl reads the complete list. Each url line is paired with the output line
        // after it.
        std::ofstream config(work / "curl-small.cfg");
        for (int i = 0; i < small; ++i) {
            config << "url = \"" << base << "small/" << i << "\"\noutput = \""
                   << (out / "curl" / std::to_string(i)).string() << "\"\n";
        }
    }
    reference_failed = false;
    const double curl_parallel =
        time_reference(curl + fmt::format("--parallel --parallel-max 8 -K '{}'",
                                          (work / "curl-small.cfg").string()),
                       reference_failed);
    // Uses the same list as the parallel run and so writes over its output files. It is printed
    // for comparison; the ratio is taken against the parallel time.
    const double curl_serial = time_reference(
        curl + fmt::format("-K '{}'", (work / "curl-small.cfg").string()), reference_failed);
    // A block_on failure becomes -1, which differs from any real count, so even a run with --small
    // 0 does not mistake it for success.
    const bool small_ok = ok.value_or(-1) == small;
    fmt::print(
        "{} small files: ours {:.0f} ms ({} ok){}   curl --parallel-max 8 {:.0f} ms   curl serial "
        "{:.0f} ms{}   ratio to parallel {:.2f} (target <= 1.0)\n",
        small, ours_small * 1000, ok.value_or(-1), small_ok ? "" : " [FAILED]",
        curl_parallel * 1000, curl_serial * 1000, reference_failed ? " [REFERENCE FAILED]" : "",
        ours_small / curl_parallel);
    failed = failed || !small_ok || reference_failed;
    return failed ? 1 : 0;
}
