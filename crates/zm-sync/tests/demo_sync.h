#pragma once

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include "sync_fixture.h"
#include "zm_hash/digest.h"
#include "zm_sync/pipeline.h"
#include "zm_test/demo/build.h"

// Sync runs against the signed demo build on the test peer, each into its own
// root directory with its own hash cache file.
namespace zm_sync::testing {

namespace demo = zm_test::demo;

// The demo build of one fault variant, generated once per process: the whole
// road with a tenth of its asset objects (the bulk is the benchmarks' business).
inline const demo::DemoBuild& demo_build(demo::Fault fault = demo::Fault::None) {
    static std::mutex mutex;
    static std::map<demo::Fault, demo::DemoBuild> builds;
    std::lock_guard lock(mutex);
    auto found = builds.find(fault);
    if (found == builds.end()) {
        auto generated = demo::DemoBuild::generate({.fault = fault, .asset_entries = 300});
        if (!generated) throw std::runtime_error(generated.error().display());
        found = builds.emplace(fault, std::move(*generated)).first;
    }
    return found->second;
}

// <root>/data is the data directory, <root>/game the game directory.
inline const demo::TreeLayout kLayout{.data_dir = "data", .game_dir = "game"};

// What a full run leaves when a system Java made the Java stage skip.
inline demo::ExpectedTree stage_tree(const demo::DemoBuild& build) {
    demo::TreeLayout layout = kLayout;
    layout.java = false;
    demo::ExpectedTree tree = build.expected_tree(layout);
    tree["data/.start_command"] = {zm_hash::digest::hash_bytes("{}", zm_hash::HashKind::Sha1), 2};
    return tree;
}

// Every regular file under root with its content (time-dependent markers left out).
inline demo::ExpectedTree scan(const std::filesystem::path& root) {
    if (!std::filesystem::exists(root)) return {};
    auto tree = demo::scan_tree(root, kLayout);
    EXPECT_TRUE(tree) << (tree ? "" : tree.error().display());
    return tree ? std::move(*tree) : demo::ExpectedTree{};
}

// Identity and modification time of a file: a rewrite changes one of them.
struct Stamp {
    ino_t inode = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

// Every regular file under root, markers and the hash cache included.
inline std::map<std::string, Stamp> stamps(const std::filesystem::path& root) {
    std::map<std::string, Stamp> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
#ifdef __APPLE__
        const auto& mtime = st.st_mtimespec;
#else
        const auto& mtime = st.st_mtim;
#endif
        out[entry.path().lexically_relative(root).generic_string()] =
            Stamp{st.st_ino, mtime.tv_sec * 1'000'000'000 + mtime.tv_nsec};
    }
    return out;
}

class DemoSyncTest : public SyncTest {
  protected:
    using Outcome = std::expected<void, SyncError>;

    // A session over <root>; `parent` plays the core's token. The root is one
    // that has seen an online start (its .start_command exists), so the
    // foreign-mods clean-up leaves the build's nested mods folder alone.
    std::shared_ptr<session::SyncSession> session_at(const std::filesystem::path& root,
                                                     zm_rt::CancellationToken parent = {},
                                                     ProgressSink sink = {}) {
        std::filesystem::create_directories(root / "data");
        if (!std::filesystem::exists(root / "data" / ".start_command")) {
            zm_test::write_file(root / "data" / ".start_command", "{}");
        }
        session::SessionParts parts{
            .api = zm_net::api::ApiClient{kApiBase, *clients_, zm_test::Signer().signing_key()},
            .data_dir = root / "data",
            .game_dir = root / "game",
            .hash_cache = cache_of(root),
            .progress = std::move(sink),
            .parent_cancel = std::move(parent),
            .asset_base_url = demo_build().asset_base()};
        return session::SyncSession::create(std::move(parts));
    }

    // A sink that keeps every report in reports(); called from any thread.
    ProgressSink recorder() {
        return [this](SyncProgress progress) {
            std::lock_guard lock(reports_mutex_);
            reports_.push_back(std::move(progress));
        };
    }

    // The launcher's cache of this root: kept across runs in memory, as in one process.
    std::shared_ptr<zm_hash::cache::HashCache> cache_of(const std::filesystem::path& root) {
        auto& cache = caches_[root.string()];
        if (!cache) {
            cache = std::make_shared<zm_hash::cache::HashCache>(root / "data" / ".hash_cache.json");
        }
        return cache;
    }

    // As across a restart of the launcher: the cache is saved on the way out and
    // read from its file by the next process.
    void restart(const std::filesystem::path& root) {
        cache_of(root)->save();
        caches_.erase(root.string());
    }

    Outcome sync(std::shared_ptr<session::SyncSession> session, bool serial = false) {
        return run([session, serial]() -> zm_rt::Awaitable<Outcome> {
            co_return co_await pipeline::sync_game_files(session, pipeline::JavaReady::known(true),
                                                         "2026-01-31T09:05:07.042Z", serial,
                                                         pipeline::no_addon_step());
        });
    }

    // Requests for the build's files, on their hosts and on the mirror.
    int file_requests(const demo::DemoBuild& build) const {
        int total = 0;
        for (const demo::ServedFile& file : build.files()) total += requests_of(file);
        return total;
    }

    int requests_of(const demo::ServedFile& file) const {
        int total = server_.stats(file.host, file.path).requests;
        if (!file.mirror_path.empty()) total += server_.stats(kApiHost, file.mirror_path).requests;
        return total;
    }

    std::vector<int> metadata_requests() const {
        std::vector<int> counts;
        for (const char* path :
             {"/meta/manifest", "/meta/client", "/meta/libraries", "/meta/assets"})
            counts.push_back(server_.stats(kApiHost, path).requests);
        return counts;
    }

  private:
    std::map<std::string, std::shared_ptr<zm_hash::cache::HashCache>> caches_;
};

}  // namespace zm_sync::testing
