// Digest throughput against `openssl dgst`, and the cost of a hash-cache hit
// against a bare stat walk.
//
//   zm_bench_hash [work-dir] [--gib N] [--files N]

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zm_hash/cache.h"
#include "zm_hash/digest.h"
#include "zm_rt/block_on.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a shell command and returns its wall time.
double time_command(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "command failed: %s\n", command.c_str());
    return seconds_since(start);
}

void make_big_file(const fs::path& path, std::uint64_t bytes) {
    if (fs::exists(path) && fs::file_size(path) == bytes) return;
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    for (std::uint64_t written = 0; written < bytes; written += 1 << 20) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
    }
}

void bench_throughput(const fs::path& dir, std::uint64_t gib) {
    const fs::path file = dir / "big.bin";
    make_big_file(file, gib << 30);
    const double mib = static_cast<double>(gib << 10);
    for (auto [kind, name] : {std::pair{zm_hash::HashKind::Sha1, "sha1"},
                              std::pair{zm_hash::HashKind::Sha256, "sha256"}}) {
        (void)zm_hash::digest::hash_file_blocking(file, kind);  // warm the page cache
        const auto start = Clock::now();
        (void)zm_hash::digest::hash_file_blocking(file, kind);
        const double ours = seconds_since(start);
        const double reference =
            time_command(fmt::format("openssl dgst -{} '{}' > /dev/null", name, file.string()));
        fmt::print(
            "hash_file {:6}: {:8.1f} MiB/s   openssl dgst: {:8.1f} MiB/s   ratio {:.2f} (target <= "
            "1.10)\n",
            name, mib / ours, mib / reference, ours / reference);
    }
}

void bench_cache_hits(const fs::path& dir, int count) {
    const fs::path tree = dir / "tree";
    std::vector<fs::path> files;
    files.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const fs::path sub = tree / fmt::format("{:02x}", i % 256);
        if (i < 256) fs::create_directories(sub);
        files.push_back(sub / fmt::format("object-{}", i));
        if (!fs::exists(files.back())) std::ofstream(files.back()) << i;
    }

    auto cache = std::make_shared<zm_hash::cache::HashCache>(dir / ".hash_cache.json");
    for (const auto& f : files) {
        cache->record_file(f, zm_hash::HashKind::Sha1,
                           zm_hash::digest::hash_bytes("x", zm_hash::HashKind::Sha1));
    }
    auto rt = std::move(*zm_rt::Runtime::create());

    // Reference: a bare stat of every file.
    auto start = Clock::now();
    std::uint64_t total = 0;
    for (const auto& f : files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
    }
    const double stat_walk = seconds_since(start);

    start = Clock::now();
    auto hits = zm_rt::block_on(rt->executor(), [&]() -> zm_rt::Awaitable<int> {
        int n = 0;
        for (const auto& f : files) {
            auto digest = co_await zm_hash::cache::digest_cached(cache, f, zm_hash::HashKind::Sha1);
            n += digest ? 1 : 0;
        }
        co_return n;
    });
    const double cached = seconds_since(start);
    fmt::print(
        "cache hits: {} files in {:.1f} ms   stat walk: {:.1f} ms   ratio {:.2f} (target <= 2.0)\n",
        hits.value_or(-1), cached * 1000, stat_walk * 1000, cached / stat_walk);
    (void)total;

    // Loading the saved cache, as the first lookup of a run does.
    cache->save();
    start = Clock::now();
    zm_hash::cache::HashCache fresh(dir / ".hash_cache.json");
    const bool found = fresh.lookup("/nonexistent", 0, 0, zm_hash::HashKind::Sha1).has_value();
    fmt::print("cache load: {} entries ({:.1f} MiB) in {:.1f} ms\n", count,
               static_cast<double>(fs::file_size(dir / ".hash_cache.json")) / (1 << 20),
               seconds_since(start) * 1000);
    (void)found;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = fs::temp_directory_path() / "zm-bench-hash";
    std::uint64_t gib = 1;
    int files = 50'000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--gib" && i + 1 < argc) {
            gib = std::stoull(argv[++i]);
        } else if (arg == "--files" && i + 1 < argc) {
            files = std::stoi(argv[++i]);
        } else {
            dir = arg;
        }
    }
    fs::create_directories(dir);
    bench_throughput(dir, gib);
    bench_cache_hits(dir, files);
    return 0;
}
