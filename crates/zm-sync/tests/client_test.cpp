/*
 * Runs the client.jar stage against the demo build on the test peer and checks the requests it
 * makes, the files it leaves under the root and the progress it reports. Most stage tests follow
 * one path: change the served record or manifest where needed, open a session over a root, run
 * sync_jar, then read jar_requests() to see whether a download took place. Some tests reuse a root
 * on purpose, so that a later run meets the jar of an earlier one. The remaining tests call
 * version record extraction, the jar fingerprint and the progress throttle directly, without a
 * sync.
 */
#include "client.h"

#include <sys/resource.h>
#include <zip.h>

#include <cmath>
#include <csignal>
#include <limits>

#include "demo_sync.h"
#include "zm_paths/read.h"

namespace zm_sync::client {
namespace {

namespace fs = std::filesystem;
using testing::demo_build;
using Json = nlohmann::ordered_json;
using Outcome = std::expected<void, SyncError>;

class ClientStageTest : public testing::DemoSyncTest {
  protected:
    ClientStageTest() { demo_build().serve(server_); }

    // The lambda is a coroutine, so its captured session lives in the closure object and not in
    // the coroutine frame; `run` has to keep the closure until the outcome is there.
    Outcome sync_jar(std::shared_ptr<session::SyncSession> session) {
        return run(
            [session]() -> zm_rt::Awaitable<Outcome> { co_return co_await sync_client(session); });
    }

    std::shared_ptr<session::SyncSession> recorded_session(const fs::path& root) {
        return session_at(root, {}, recorder());
    }

    // Relies on the build listing client.jar first; with another order the request counts and byte
    // comparisons would be about the wrong file.
    const testing::demo::ServedFile& jar() const { return demo_build().files().front(); }
    // A running total over the jar's own host and the mirror. Tests with several runs compare it
    // with an earlier reading.
    int jar_requests() const { return requests_of(jar()); }

    // The build's record of GET /meta/client, changed by `edit`.
    void serve_record(const std::function<void(Json&)>& edit) {
        // Parsed afresh from the build's document on each call, so the edits of successive cases
        // do not add up.
        Json record = Json::parse(demo_build().documents().client);
        edit(record);
        server_.add_json(testing::kApiHost, kClientPath, record.dump());
    }

    // The build's manifest changed by `edit` and signed again.
    void serve_manifest_with(const std::function<void(Json&)>& edit) {
        Json manifest = Json::parse(demo_build().documents().manifest);
        edit(manifest);
        serve_manifest(std::move(manifest));
    }
};

TEST_F(ClientStageTest, DownloadsAMissingJarAndExtractsItsVersionRecordOnce) {
    const fs::path root = dir_ / "root";
    const fs::path client_dir = root / "data" / kClientDir;
    ASSERT_TRUE(sync_jar(recorded_session(root)));
    EXPECT_EQ(jar_requests(), 1);
    EXPECT_EQ(zm_test::read_file(client_dir / kJarName), demo_build().served_bytes(jar()));
    const auto tree = testing::scan(root);
    // Compares digest and size with those of the build's own tree, so the extracted record must be
    // complete and not merely present.
    EXPECT_EQ(tree.at("data/client/version.json"),
              testing::stage_tree(demo_build()).at("data/client/version.json"));
    const auto st = zm_paths::stat_file(client_dir / kJarName);
    ASSERT_TRUE(st);
    // The marker ties the extracted record to the size and modification time of the jar on disk,
    // which is why the jar is examined after the sync.
    EXPECT_EQ(zm_test::read_file(client_dir / kVersionMarker), jar_fingerprint(*st));
    auto sent = reports();
    ASSERT_FALSE(sent.empty());
    SyncProgress checking =
        SyncProgress::make("Проверка client.jar...", ProgressStage::Checking, 100);
    // make() leaves the percentage unset, while the stage's first report states 0 explicitly;
    // without this line the comparison would fail.
    checking.percent = 0.0;
    EXPECT_EQ(sent.front(), checking);

    // A current jar is checked from the hash cache: one report at 100 %, no
    // request, and the record is not extracted again.
    restart(root);
    // Taken after restart(), which saves the hash cache under the root. From here on even the
    // cache file must stay unwritten.
    const auto before = testing::stamps(root);
    reports_.clear();
    ASSERT_TRUE(sync_jar(recorded_session(root)));
    // The count runs on from the first sync, so 1 means that this run fetched nothing.
    EXPECT_EQ(jar_requests(), 1);
    EXPECT_EQ(testing::stamps(root), before);
    sent = reports();
    ASSERT_EQ(sent.size(), 2u);
    const double mib = static_cast<double>(st->size) / 1048576.0;
    EXPECT_EQ(sent[1].title, fmt::format("Проверка client.jar ({:.1f}/{:.1f} МБ)", mib, mib));
    EXPECT_EQ(sent[1].percent, 100.0);
    EXPECT_EQ(sent[1].done, 100u);
}

TEST_F(ClientStageTest, TheRecordDecidesWhetherTheJarIsCurrentWithoutRegardToLetterCase) {
    const fs::path root = dir_ / "root";
    ASSERT_TRUE(sync_jar(session_at(root)));
    const auto upper = [](std::string text) {
        // toupper is undefined for negative values, which a plain char can hold, hence the cast to
        // unsigned char.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        int downloads;
    };
    // The jar on disk stays the same while the record changes. A sha1 is enough once the sha256 is
    // gone; a foreign digest or none makes the jar count as outdated. The manifest is untouched,
    // so the repeated download still passes and each run succeeds.
    const Case cases[] = {
        {"sha256 in upper case",
         [&](Json& r) { r["client"]["sha256"] = upper(r["client"]["sha256"]); }, 0},
        {"only a sha1 in upper case",
         [&](Json& r) {
             r["client"].erase("sha256");
             r["client"]["sha1"] = upper(r["client"]["sha1"]);
         },
         0},
        {"another jar's sha1",
         [](Json& r) {
             r["client"].erase("sha256");
             // Forty hex digits, the length of a SHA-1, so the value is well formed and differs
             // only in content.
             r["client"]["sha1"] = std::string(40, 'a');
         },
         1},
        {"no digest at all",
         [](Json& r) {
             r["client"].erase("sha256");
             r["client"].erase("sha1");
         },
         1},
    };
    for (const auto& c : cases) {
        serve_record(c.edit);
        // The first sync has already made one request, and the last two cases add one each, so
        // only the difference belongs to this case.
        const int before = jar_requests();
        EXPECT_TRUE(sync_jar(session_at(root))) << c.what;
        EXPECT_EQ(jar_requests() - before, c.downloads) << c.what;
    }
}

TEST_F(ClientStageTest, OnlyTheSignedManifestLetsAJarBeDownloaded) {
    // The client entry itself stays and just its digests go: an entry that gives nothing to verify
    // against is reported as absent.
    serve_manifest_with([](Json& manifest) {
        manifest["client"].erase("sha256");
        manifest["client"].erase("sha1");
    });
    const fs::path root = dir_ / "root";
    auto outcome = sync_jar(session_at(root));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(),
              "client.jar отсутствует в подписанном манифесте — отказ (fail-closed)");
    // The refusal has to come before the transfer, not after a downloaded jar turns out to be
    // unverifiable.
    EXPECT_EQ(jar_requests(), 0);
    EXPECT_FALSE(fs::exists(root / "data" / kClientDir / kJarName));

    // A jar the record accepts needs no manifest entry.
    fs::create_directories(root / "data" / kClientDir);
    // Written by hand, without a version marker, and the stripped manifest is still being served.
    // Acceptance can therefore rest only on the record's digest.
    zm_test::write_file(root / "data" / kClientDir / kJarName, demo_build().served_bytes(jar()));
    EXPECT_TRUE(sync_jar(session_at(root)));
    EXPECT_EQ(jar_requests(), 0);
}

TEST_F(ClientStageTest, ARecordWithoutAUrlFailsAtOnceNamingTheRecord) {
    const std::pair<const char*, std::function<void(Json&)>> cases[] = {
        {"no url", [](Json& r) { r["client"].erase("url"); }},
        {"empty url", [](Json& r) { r["client"]["url"] = ""; }},
        {"no client", [](Json& r) { r["client"] = nullptr; }},
    };
    for (const auto& [what, edit] : cases) {
        serve_record(edit);
        // A root for each case, named after it, so that no case finds files left by another.
        auto outcome = sync_jar(session_at(dir_ / what));
        ASSERT_FALSE(outcome) << what;
        EXPECT_EQ(outcome.error().display(),
                  "Запись клиента /meta/client не содержит URL для загрузки client.jar")
            << what;
    }
    EXPECT_EQ(jar_requests(), 0);
    // No rounds of attempts refused by the URL policy, with their pauses.
    auto& log = zm_test::LogCapture::instance();
    EXPECT_TRUE(log.matching("Download attempt").empty());
    EXPECT_TRUE(log.matching("Verify failed").empty());
}

// version.json straight from a jar of our making.
class VersionRecordTest : public ::testing::Test {
  protected:
    VersionRecordTest() {
        // The log capture is one instance for the whole process; lines of earlier tests would
        // spoil the counts below.
        zm_test::LogCapture::instance().clear();
        fs::create_directories(client_dir_);
    }

    // A jar with a version.json entry (AES-encrypted when `encrypted`).
    void write_jar(const std::string& version_json, bool encrypted = false) {
        int error = 0;
        zip_t* archive =
            zip_open((client_dir_ / kJarName).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr) << error;
        const std::pair<const char*, const std::string*> entries[] = {
            {"version.json", &version_json}, {"a/Main.class", &filler_}};
        for (const auto& [name, bytes] : entries) {
            // The final 0 means that libzip neither copies nor frees the buffer. It reads the
            // bytes in zip_close, so both strings must live until then.
            zip_source_t* source = zip_source_buffer(archive, bytes->data(), bytes->size(), 0);
            const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
            ASSERT_GE(index, 0) << zip_strerror(archive);
            if (encrypted && std::string_view(name) == "version.json") {
                // The name stays visible in the archive's directory, but opening the entry needs
                // the password, which extract() does not pass on.
                ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index),
                                                  ZIP_EM_AES_256, "secret"),
                          0)
                    << zip_strerror(archive);
            }
        }
        // The archive is written to disk only here.
        ASSERT_EQ(zip_close(archive), 0);
    }

    void extract() { extract_version_json_blocking(client_dir_); }
    fs::path record() const { return client_dir_ / kVersionJson; }

    zm_test::TempDir dir_;
    // Must be declared after dir_: members are initialised in declaration order, and this path is
    // built from dir_.
    const fs::path client_dir_ = dir_ / "client";
    const std::string filler_ = "class bytes";
};

TEST_F(VersionRecordTest, AnEntryThatCannotBeOpenedIsReportedAsNotFound) {
    write_jar(R"({"id":"1.21.1"})", true);
    extract();
    auto& log = zm_test::LogCapture::instance();
    EXPECT_EQ(
        log.wait_for("[WARN] [UpdateController] version.json not found inside client.jar").size(),
        1u);
    EXPECT_TRUE(log.matching("[ERROR]").empty());
    EXPECT_FALSE(fs::exists(record()));
}

// A record whose write failed half-way must not stay behind: the marker of the
// unchanged jar would keep it from ever being extracted again.
TEST_F(VersionRecordTest, AFailedWriteLeavesNoCutRecordBehind) {
    // Well over the 1024-byte limit set below, so the write breaks off in the middle of the
    // record.
    const std::string version_json =
        R"({"id":"1.21.1","padding":")" + std::string(8192, 'p') + "\"}";
    write_jar(version_json);
    extract();
    ASSERT_EQ(zm_test::read_file(record()), version_json);
    // The first extraction proved the jar good. With its result removed, a file found later can
    // only come from the limited run.
    fs::remove(record());

    {
        // Writes past 1 KiB fail (EFBIG) while this scope lasts.
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process; while it is ignored, the write returns EFBIG
        // instead and the error path can run.
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit drops. The hard limit stays, so the old value can be set again
        // without privileges.
        small.rlim_cur = 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        extract();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Put back after the limit, so that no write meets the small limit with the default action
        // in force.
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_FALSE(fs::exists(client_dir_ / "version.json.tmp"));

    // With the limit lifted the same jar yields the whole record, so the failure left nothing that
    // blocks another try.
    extract();
    EXPECT_EQ(zm_test::read_file(record()), version_json);
}

TEST(JarFingerprintTest, IsTheSizeAndTheModificationTimeRoundedHalfUp) {
    // Half rounds upwards, not away from zero: -0.5 gives 0, not -1. NaN becomes 0, and values
    // outside the signed 64-bit range stop at its ends.
    const std::pair<double, const char*> cases[] = {
        {1700000000123.5, "42:1700000000124"},
        {123.49, "42:123"},
        {-0.5, "42:0"},
        {std::nan(""), "42:0"},
        {1e30, "42:9223372036854775807"},
        {-1e30, "42:-9223372036854775808"},
    };
    for (const auto& [mtime, text] : cases) {
        EXPECT_EQ(jar_fingerprint(zm_paths::FileStat{.size = 42, .mtime_ms = mtime}), text)
            << mtime;
    }
}

TEST_F(ClientStageTest, JarCheckProgressReportsAtMostEvery100MsAndAlwaysTheEnd) {
    JarCheckProgress progress(recorded_session(dir_ / "root"));
    constexpr std::uint64_t kTotal = 2 * 1048576;
    progress(0, kTotal, 0);
    // Would read 1.0/2.0. The call after it comes just as soon but is let through, because done
    // has reached the total.
    progress(kTotal / 2, kTotal, 50);  // too soon after the first
    progress(kTotal, kTotal, 100);
    const auto sent = reports();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].title, "Проверка client.jar (0.0/2.0 МБ)");
    SyncProgress complete =
        SyncProgress::make("Проверка client.jar (2.0/2.0 МБ)", ProgressStage::Checking, 100);
    complete.percent = 100.0;
    // Counts percent against a total of 100, not bytes; the byte amounts appear only in the title.
    complete.done = 100;
    EXPECT_EQ(sent[1], complete);
}

}  // namespace
}  // namespace zm_sync::client
