/*
 * Runs the sync pipeline against a demo server and compares the folder it leaves with the tree the
 * served build should produce. A test takes a build from demo_build, lets it serve itself on the
 * shared server_, and runs sync on a session rooted in a folder of its own under dir_. It then
 * judges the run by scan, by file stamps and by request counts. Those counts keep growing from run
 * to run, so the repair test reads them before a run and checks the difference. Failing and
 * cancelled runs are checked for their error and for what they leave on disk.
 */
#include <fmt/format.h>

#include <cstdlib>
#include <functional>

#include "demo_sync.h"
#include "zm_hash/digest.h"

namespace zm_sync::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = std::expected<void, SyncError>;

// The first match in files() order wins. Finding none throws, so a wrong key ends the test instead
// of letting it check some other file.
const demo::ServedFile& served(const demo::DemoBuild& build, demo::FileKind kind,
                               const std::function<bool(const demo::ServedFile&)>& pick) {
    for (const auto& file : build.files()) {
        if (file.kind == kind && pick(file)) return file;
    }
    throw std::runtime_error("no such file in the demo build");
}

// Objects are spread over folders named after the first two characters of their hash: "ab12" gives
// data/assets/objects/ab/ab12.
std::string object_path(const std::string& hash) {
    return fmt::format("data/assets/objects/{}/{}", hash.substr(0, 2), hash);
}

// The three runs share one root and build on each other: the second needs the finished tree of the
// first, and the third needs that tree with two known faults in it.
TEST_F(DemoSyncTest, FullSyncThenANoOpSyncThenARepairOfExactlyWhatWasDamaged) {
    const auto& build = demo_build();
    build.serve(server_);
    const fs::path root = dir_ / "game-data";
    ASSERT_TRUE(sync(session_at(root, {}, recorder())));
    EXPECT_EQ(scan(root), stage_tree(build));
    // Every library and every object downloaded is reported; the last one always.
    std::size_t libraries = 0;
    // Overwritten by each report of the stage, so after the loop it holds the final one, whose
    // numbers must be the totals.
    std::optional<SyncProgress> last_object;
    for (const auto& report : reports()) {
        // Native archives are reported in the same stage as ordinary libraries, so they are told
        // apart by title and left out of the count.
        const bool native = report.title.find("natives-") != std::string::npos;
        if (report.stage == ProgressStage::DownloadingMods && !native) ++libraries;
        if (report.stage == ProgressStage::LoadingResources) last_object = report;
    }
    const auto counts = build.counts();
    EXPECT_EQ(libraries, counts.libraries - 1);  // one is for another platform
    ASSERT_TRUE(last_object);
    // The same number fills both places, so with 3 objects the title must read "3/3 файлов": the
    // last report has to show the finished state.
    EXPECT_EQ(last_object->title, fmt::format("{0}/{0} файлов", counts.asset_objects));
    EXPECT_EQ(last_object->done, counts.asset_objects);
    EXPECT_TRUE(last_object->speed);

    // A second run finds everything in place: metadata only, and not one file
    // rewritten, the hash cache included (no digest was computed).
    restart(root);
    // Taken after the restart and before the sync, so that a difference found later can only come
    // from the second run.
    const auto untouched = stamps(root);
    const int files_before = file_requests(build);
    auto metadata = metadata_requests();
    ASSERT_TRUE(sync(session_at(root)));
    EXPECT_EQ(stamps(root), untouched);
    EXPECT_EQ(file_requests(build), files_before);
    // Each metadata document is expected to be fetched exactly once more, so each earlier count is
    // raised by one before the comparison.
    for (int& count : metadata) ++count;
    EXPECT_EQ(metadata_requests(), metadata);

    // One library corrupted in place (same size) and one asset object deleted.
    const auto& library = served(build, demo::FileKind::Library, [](const auto& file) {
        return file.key == "com/google/code/gson/gson/2.10.1/gson-2.10.1.jar";
    });
    const auto& object =
        served(build, demo::FileKind::Asset, [](const auto& file) { return file.size > 0; });
    const std::string library_path = "data/libraries/" + library.key;
    const std::string asset_path = object_path(object.key);
    std::string bytes = zm_test::read_file(root / library_path);
    // Flipping one bit always changes the byte and leaves the length alone, so a check of the file
    // size would miss the damage; only the content gives it away.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
    zm_test::write_file(root / library_path, bytes);
    fs::remove(root / asset_path);

    restart(root);
    // Read after the damage was done, so this holds the stamp of the corrupted library and has no
    // entry for the deleted object.
    auto kept = stamps(root);
    const int library_requests = requests_of(library);
    const int asset_requests = requests_of(object);
    ASSERT_TRUE(sync(session_at(root)));
    EXPECT_EQ(scan(root), stage_tree(build));
    EXPECT_EQ(requests_of(library), library_requests + 1);
    EXPECT_EQ(requests_of(object), asset_requests + 1);
    // Two more requests in total, together with one more for each damaged file, prove that no
    // intact file was downloaded again.
    EXPECT_EQ(file_requests(build), files_before + 2);
    auto after = stamps(root);
    // These three paths are expected to differ: two repaired files and the hash cache. Once they
    // are dropped from both maps, the rest must match stamp for stamp. Erasing the deleted object
    // from the earlier map does nothing, as it is not in there.
    for (const std::string& changed :
         {library_path, asset_path, std::string("data/.hash_cache.json")}) {
        kept.erase(changed);
        after.erase(changed);
    }
    EXPECT_EQ(after, kept);
}

TEST_F(DemoSyncTest, SerialAndDefaultRunsLeaveByteIdenticalTrees) {
    const auto& build = demo_build();
    build.serve(server_);
    // The variable is set only long enough to read the switch and is removed before the first
    // assertion on the result, so a failure here can't leave later tests in serial mode. The runs
    // below get the mode as an argument.
    ASSERT_EQ(::setenv("ZM_SYNC_SERIAL", "1", 1), 0);
    const bool serial = pipeline::serial_mode_enabled();
    ASSERT_EQ(::unsetenv("ZM_SYNC_SERIAL"), 0);
    ASSERT_TRUE(serial);
    ASSERT_FALSE(pipeline::serial_mode_enabled());

    ASSERT_TRUE(sync(session_at(dir_ / "serial"), serial));
    ASSERT_TRUE(sync(session_at(dir_ / "default"), false));
    // Comparing the serial tree with the expected one first matters: two runs that went wrong in
    // the same way would still equal each other.
    const auto serial_tree = scan(dir_ / "serial");
    EXPECT_EQ(serial_tree, stage_tree(build));
    EXPECT_EQ(scan(dir_ / "default"), serial_tree);
}

// One way of spoiling a build and what the run must then say. The texts are functions of the build
// because some of them name the file at fault or its digest, which is known only once the build
// exists.
struct FailClosedCase {
    demo::Fault fault;
    std::function<std::string(const demo::DemoBuild&)> text;
    // The tree path of the file the fault concerns, if it is one.
    std::function<std::string(const demo::DemoBuild&)> subject_path;
    bool never_requested = false;  // refused before any byte of it was fetched
};

TEST_F(DemoSyncTest, FailsClosedWithItsOwnTextAndKeepsNoUnverifiedFile) {
    const auto library_subject = [](const demo::DemoBuild& build) {
        return "data/libraries/" + build.fault_subject();
    };
    // An empty path means the fault concerns no single file, and the loop below then skips the
    // check that the file is absent.
    const auto none = [](const demo::DemoBuild&) { return std::string(); };
    const FailClosedCase cases[] = {
        {demo::Fault::LibraryNotInManifest,
         [](const demo::DemoBuild& build) {
             return fmt::format(
                 "Библиотека {} отсутствует в подписанном манифесте — отказ (fail-closed)",
                 build.fault_subject());
         },
         library_subject, true},
        {demo::Fault::BadSectionSignature,
         [](const demo::DemoBuild&) {
             return std::string("Недействительная подпись раздела манифеста 'config'");
         },
         none},
        {demo::Fault::TamperedAssetIndex,
         [](const demo::DemoBuild&) {
             return std::string("Индекс ассетов не подписан или подпись недействительна");
         },
         none},
        {demo::Fault::WrongDigest,
         [](const demo::DemoBuild& build) {
             const auto& file = served(build, demo::FileKind::Library, [&](const auto& f) {
                 return f.key == build.fault_subject();
             });
             // The digest is computed from the bytes the server really hands out, so the expected
             // message follows the demo data and needs no fixed hash.
             const std::string got =
                 zm_hash::digest::hash_bytes(build.served_bytes(file), zm_hash::HashKind::Sha256);
             return fmt::format("Hash mismatch for {} (sha256): expected {}, got {}",
                                fs::path(file.key).filename().string(), file.sha256, got);
         },
         library_subject},
        {demo::Fault::WrongAssetDigest,
         [](const demo::DemoBuild&) {
             // A bad asset object shows up as a count of failed files, not as a hash mismatch: one
             // wrong object gives "1 файлов".
             return std::string(
                 "Не удалось загрузить 1 файлов ресурсов. Возможно, серверы Mojang недоступны или "
                 "заблокированы.");
         },
         [](const demo::DemoBuild& build) { return object_path(build.fault_subject()); }},
    };
    for (const auto& c : cases) {
        const auto& build = demo_build(c.fault);
        build.serve(server_);
        // A folder for each fault keeps files left by one case from being counted against the
        // next.
        const fs::path root = dir_ / demo::fault_name(c.fault);
        auto outcome = sync(session_at(root));
        ASSERT_FALSE(outcome) << demo::fault_name(c.fault);
        EXPECT_EQ(outcome.error().display(), c.text(build));

        const auto expected = stage_tree(build);
        // This is a subset check: a failed run may leave files missing, but each file present must
        // be one the good tree has, with the same content.
        for (const auto& [path, file] : scan(root)) {
            const auto want = expected.find(path);
            EXPECT_TRUE(want != expected.end() && want->second == file)
                << demo::fault_name(c.fault) << ": unverified " << path;
        }
        if (const std::string subject = c.subject_path(build); !subject.empty()) {
            // The subset check would accept a correct copy of this file, so its absence is tested
            // separately.
            EXPECT_FALSE(fs::exists(root / subject)) << subject;
        }
        if (c.never_requested) {
            const auto& file = served(build, demo::FileKind::Library, [&](const auto& f) {
                return f.key == build.fault_subject();
            });
            EXPECT_EQ(requests_of(file), 0);
        }
    }
}

TEST_F(DemoSyncTest, CancellationEndsTheRunAsCancelledAndTheNextRunRepairs) {
    const auto& build = demo_build();
    build.serve(server_);
    for (const bool during_download : {true, false}) {
        const fs::path root = dir_ / (during_download ? "during-download" : "between-stages");
        zm_rt::CancellationToken core;
        Outcome outcome;
        if (during_download) {
            // Cancelled once the first asset objects have arrived, others in flight.
            ProgressSink cancel_on_objects = [core](SyncProgress progress) {
                if (progress.stage == ProgressStage::LoadingResources) core.cancel();
            };
            outcome = sync(session_at(root, core, std::move(cancel_on_objects)));
        } else {
            auto stages = pipeline::default_stages();
            // The original stage is copied out before the slot is overwritten; a wrapper that read
            // stages.client when it ran would call itself without end.
            auto client = stages.client;
            stages.client = [client,
                             core](pipeline::StageContext& context) -> pipeline::StageResult {
                auto done = co_await client(context);
                core.cancel();  // after the client stage, before the next one starts
                co_return done;
            };
            auto session = session_at(root, core);
            // The stages are captured by reference and moved from inside the coroutine. That works
            // because run hands back the outcome only after the coroutine has finished, while
            // stages is still in scope.
            outcome = run([&stages, session]() -> zm_rt::Awaitable<Outcome> {
                co_return co_await pipeline::run_stages(std::move(stages), session,
                                                        pipeline::JavaReady::known(true), "", false,
                                                        pipeline::no_addon_step());
            });
            // With the cancellation placed between two stages, a libraries folder would mean that
            // a later stage had started anyway.
            EXPECT_FALSE(fs::exists(root / "data" / "libraries"));
        }
        ASSERT_FALSE(outcome) << during_download;
        EXPECT_TRUE(outcome.error().is_cancelled());
        EXPECT_EQ(outcome.error().display(), "Cancelled");

        // The same root is used with a session that isn't given the cancelled token, so the run
        // has to complete whatever the broken-off one left behind.
        ASSERT_TRUE(sync(session_at(root))) << during_download;
        EXPECT_EQ(scan(root), stage_tree(build)) << during_download;
    }
}

}  // namespace
}  // namespace zm_sync::testing
