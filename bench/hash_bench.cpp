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

#include "reference_command.h"
#include "zm_hash/cache.h"
#include "zm_hash/digest.h"
#include "zm_rt/block_on.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// False when the file could not be written whole.
bool make_big_file(const fs::path& path, std::uint64_t bytes) {
    std::error_code error;
    // The error_code overloads keep a file system failure from throwing here; it makes the test
    // false or the size differ, and the file is then written anew.
    if (fs::exists(path, error) && fs::file_size(path, error) == bytes) return true;
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    // Writes whole blocks of 131072 words of 8 bytes, which is 1 MiB, so the size asked for must
    // be a multiple of that. The caller passes whole GiB.
    for (std::uint64_t written = 0; written < bytes; written += 1 << 20) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
    }
    // A stream keeps its failed state, so this one test also reports a write that failed earlier,
    // such as on a full disk. Flushing first brings out errors still waiting in the buffer.
    return static_cast<bool>(out.flush());
}

// False when a digest or its reference failed.
bool bench_throughput(const fs::path& dir, std::uint64_t gib) {
    const fs::path file = dir / "big.bin";
    if (!make_big_file(file, gib << 30)) {
        fmt::print(stderr, "cannot write {}\n", file.string());
        return false;
    }
    // One GiB is 1024 MiB, so a digest that takes 0.5 s for the default file is shown as 2048
    // MiB/s.
    const double mib = static_cast<double>(gib << 10);
    bool ok = true;
    for (auto [kind, name] : {std::pair{zm_hash::HashKind::Sha1, "sha1"},
                              std::pair{zm_hash::HashKind::Sha256, "sha256"}}) {
        (void)zm_hash::digest::hash_file_blocking(file, kind);  // warm the page cache
        const auto start = Clock::now();
        const auto digest = zm_hash::digest::hash_file_blocking(file, kind);
        const double ours = seconds_since(start);
        bool reference_failed = false;
        const double reference =
            time_reference(fmt::format("openssl dgst -{} '{}' > /dev/null", name, file.string()),
                           reference_failed);
        fmt::print(
            "hash_file {:6}: {:8.1f} MiB/s{}   openssl dgst: {:8.1f} MiB/s{}   ratio {:.2f} "
            "(target <= 1.10)\n",
            name, mib / ours, digest ? "" : " [FAILED: " + digest.error().text() + "]",
            mib / reference, reference_failed ? " [REFERENCE FAILED]" : "", ours / reference);
        // A failure is remembered but does not stop the loop, so the second kind is still measured
        // and printed.
        ok = ok && digest && !reference_failed;
    }
    return ok;
}

// False when a digest or a stat of the reference walk failed, or the cache was not saved.
bool bench_cache_hits(const fs::path& dir, int count) {
    const fs::path tree = dir / "tree";
    std::vector<fs::path> files;
    files.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Spreads the files over 256 directories named in hex: file 300 goes to 300 % 256 = 44,
        // which is tree/2c/object-300. The first 256 rounds create all of them, so later rounds
        // need no directory call.
        const fs::path sub = tree / fmt::format("{:02x}", i % 256);
        if (i < 256) fs::create_directories(sub);
        files.push_back(sub / fmt::format("object-{}", i));
        if (!fs::exists(files.back())) std::ofstream(files.back()) << i;
    }

    auto cache = std::make_shared<zm_hash::cache::HashCache>(dir / ".hash_cache.json");
    for (const auto& f : files) {
        // Stores the digest of "x" for all files, so filling the cache computes nothing from their
        // contents. The loop below checks whether a digest comes back and not its value.
        cache->record_file(f, zm_hash::HashKind::Sha1,
                           zm_hash::digest::hash_bytes("x", zm_hash::HashKind::Sha1));
    }
    auto rt = std::move(*zm_rt::Runtime::create());

    // Reference: a bare stat of every file.
    auto start = Clock::now();
    // Failures are counted without leaving the loop, so the walk covers the full list and its time
    // stays comparable.
    int stat_failures = 0;
    for (const auto& f : files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) != 0) ++stat_failures;
    }
    const double stat_walk = seconds_since(start);

    start = Clock::now();
    // Lookups are awaited one after another in a single coroutine, which matches the one-by-one
    // stat walk. Running them together would measure something else.
    auto hits = zm_rt::block_on(rt->executor(), [&]() -> zm_rt::Awaitable<int> {
        int n = 0;
        for (const auto& f : files) {
            auto digest = co_await zm_hash::cache::digest_cached(cache, f, zm_hash::HashKind::Sha1);
            n += digest ? 1 : 0;
        }
        co_return n;
    });
    const double cached = seconds_since(start);
    const bool all_hit = hits.value_or(-1) == count;
    fmt::print(
        "cache hits: {} of {} files in {:.1f} ms{}   stat walk: {:.1f} ms{}   ratio {:.2f} "
        "(target <= 2.0)\n",
        hits.value_or(-1), count, cached * 1000, all_hit ? "" : " [FAILED]", stat_walk * 1000,
        stat_failures == 0 ? "" : " [REFERENCE FAILED]", cached / stat_walk);

    // Loading the saved cache, as the first lookup of a run does.
    cache->save();
    std::error_code error;
    const auto saved_bytes = fs::file_size(cache->file(), error);
    // The save counts as done when the file has a readable size and the cache no longer reports
    // unsaved changes.
    const bool saved = !error && !cache->dirty();
    start = Clock::now();
    // A second cache object starts without the entries held in memory by the first, so load has to
    // get them from the saved file.
    zm_hash::cache::HashCache fresh(cache->file());
    fresh.load();
    // The elapsed time is computed as an argument, before the line is printed, so the output is
    // not timed. After a failed file_size the byte count is meaningless, hence the 0.0.
    fmt::print("cache load: {} entries ({:.1f} MiB) in {:.1f} ms{}\n", count,
               saved ? static_cast<double>(saved_bytes) / (1 << 20) : 0.0,
               seconds_since(start) * 1000, saved ? "" : " [FAILED: the cache was not saved]");
    return all_hit && stat_failures == 0 && saved;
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
    // Both results are stored before they are combined, so a failed throughput part does not skip
    // the cache part.
    const bool throughput_ok = bench_throughput(dir, gib);
    const bool cache_ok = bench_cache_hits(dir, files);
    return throughput_ok && cache_ok ? 0 : 1;
}
