/*
 * Drives the sync pipeline with stub stages that write their names into a Journal, then compares
 * that order, the returned outcome and the "[Perf] sync" lines of the captured log. PipelineTest
 * serves a signed manifest before each test; recording_stages builds a full set of stubs, and a
 * test replaces the slots it is about. The journal shows which stages were entered and the phase
 * lines which ones finished, so a failing stage appears in the first but not in the second. One
 * test runs sync_game_files against served files instead, and the last one covers the text that
 * turns on serial mode.
 */
#include "zm_sync/pipeline.h"

#include <stdexcept>

#include "sync_fixture.h"
#include "zm_hash/digest.h"

namespace zm_sync::pipeline {
namespace {

using testing::kApiHost;
using Outcome = std::expected<void, SyncError>;

// Records which stages ran, in order, with what they saw.
class Journal {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy, so the caller can compare or iterate after the lock is released.
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// The stage holds the journal by reference, so the Journal must outlive the run. The name is
// captured by value and lives in the closure, which must stay alive until its coroutine has
// finished.
Stage recorded(Journal& journal, std::string name) {
    return [&journal, name](StageContext&) -> StageResult {
        journal.add(name);
        co_return Outcome{};
    };
}

// Adds its name before it returns the error, so the journal's last entry is the stage that ended
// the run.
Stage failing(Journal& journal, std::string name, SyncError error) {
    return [&journal, name, error](StageContext&) -> StageResult {
        journal.add(name);
        co_return std::unexpected(error);
    };
}

// Every slot filled with a stage that only records itself.
SyncStages recording_stages(Journal& journal) {
    SyncStages stages;
    stages.start_prefetch = [&journal](StageContext&) { journal.add("prefetch"); };
    stages.integrity = recorded(journal, "integrity");
    stages.client = recorded(journal, "client");
    // Answers "no change" by default, so "version-change" stays out of the journal unless a test
    // replaces this slot.
    stages.version_check = [&journal](const SyncSession&) {
        journal.add("version-check");
        return false;
    };
    stages.version_change = [&journal](StageContext&) -> zm_rt::Awaitable<void> {
        journal.add("version-change");
        co_return;
    };
    stages.start_background_planning = [&journal](StageContext&) { journal.add("planning"); };
    stages.libraries = recorded(journal, "libraries");
    stages.natives = recorded(journal, "natives");
    stages.assets = recorded(journal, "assets");
    stages.foreign_mods = [&journal](const SyncSession&) { journal.add("foreign-mods"); };
    // Reads the flag when the stage runs: "overrides(changed)" proves that the answer of
    // version_check was carried to a later stage.
    stages.overrides = [&journal](StageContext& context) -> StageResult {
        journal.add(context.version_changed ? "overrides(changed)" : "overrides");
        co_return Outcome{};
    };
    stages.java = [&journal](StageContext& context) -> StageResult {
        // Waits for the Java detection inside the stage, so the entry also tells what the
        // detection ended with: "java(system)" for true, "java" for false.
        const bool found = co_await context.java_ready.wait();
        journal.add(found ? "java(system)" : "java");
        co_return Outcome{};
    };
    return stages;
}

// Phase labels in the order they are logged, which differ from the journal entries. The manifest
// and the integrity stage share one label, "addons" has a label but no stub that records it, and
// prefetch and planning have none. "version-change" is logged even when the check answers no.
const std::vector<std::string> kPhases = {
    "manifest+integrity", "client",    "version-change", "libraries", "natives", "assets",
    "foreign-mods",       "overrides", "addons",         "java"};

// The text is taken by value so that the coroutine frame owns it until the step is awaited. The
// cancelled flag is separate from the text because an add-on failure may read "Cancelled" without
// being a cancellation of the run.
AddonStep addon_failure(bool list_unavailable, std::string text, bool cancelled = false) {
    co_return std::unexpected(AddonStepFailure{list_unavailable, std::move(text), cancelled});
}

class PipelineTest : public testing::SyncTest {
  protected:
    PipelineTest() { serve_manifest(testing::sample_manifest()); }

    // Makes a new session for each call, so two calls in one test fetch the manifest twice. The
    // lambda may capture the locals by reference because run blocks until the coroutine is done.
    Outcome sync(SyncStages stages, bool serial = false, AddonStep addons = no_addon_step(),
                 JavaReady java_ready = JavaReady::known(false)) {
        auto session = make_session();
        return run([&]() -> zm_rt::Awaitable<Outcome> {
            co_return co_await run_stages(std::move(stages), session, std::move(java_ready),
                                          "2026-01-31T09:05:07.042Z", serial, std::move(addons));
        });
    }

    // The phase labels logged so far, once `last` has been logged.
    std::vector<std::string> phases(const std::string& last) {
        auto& log = zm_test::LogCapture::instance();
        // Waits for the last expected line before collecting, so that the list is not read while
        // lines are still missing.
        log.wait_for("[Perf] sync " + last + ":");
        std::vector<std::string> labels;
        for (const auto& line : log.matching("[Perf] sync ")) {
            if (line.find("[Perf] sync plan ") != std::string::npos)
                continue;  // a stage's own line
            // The marker "[Perf] sync " is 12 characters long, and the label runs from there to
            // the next colon: a line that starts "[Perf] sync client:" gives "client".
            const auto from = line.find("[Perf] sync ") + 12;
            labels.push_back(line.substr(from, line.find(':', from) - from));
        }
        return labels;
    }
};

TEST_F(PipelineTest, RunsEveryStageInOrderAndLogsEachPhase) {
    for (const bool serial : {false, true}) {
        // The captured log is shared by both passes; without clearing it the second pass would
        // also collect the labels of the first.
        zm_test::LogCapture::instance().clear();
        Journal journal;
        auto stages = recording_stages(journal);
        // Leaves a mark in the session that the version-change stub below looks for, which proves
        // that the client stage has finished before the version change begins.
        stages.client = [&journal](StageContext& context) -> StageResult {
            auto manifest = co_await context.session->manifest();  // the run's copy, no request
            journal.add(manifest ? "client" : "client without manifest");
            context.session->report(
                SyncProgress::make("Проверка клиента...", ProgressStage::Checking, 100));
            context.session->mods_backed_up.store(true);
            co_return Outcome{};
        };
        stages.version_check = [](const SyncSession&) { return true; };
        stages.version_change = [&journal](StageContext& context) -> zm_rt::Awaitable<void> {
            journal.add(context.session->mods_backed_up.load() ? "version-change(backed up)"
                                                               : "version-change");
            co_return;
        };
        ASSERT_TRUE(sync(std::move(stages), serial, no_addon_step(), JavaReady::known(true)));

        std::vector<std::string> expected = {
            "prefetch",     "integrity",          "client",      "version-change",
            "planning",     "libraries",          "natives",     "assets",
            "foreign-mods", "overrides(changed)", "java(system)"};
        // A serial run starts neither of the two background jobs, so the eleven expected entries
        // become nine. The remaining order is the same.
        if (serial)
            std::erase_if(expected,
                          [](const auto& s) { return s == "prefetch" || s == "planning"; });
        EXPECT_EQ(journal.entries(), expected) << "serial " << serial;
        // The phase labels do not depend on the mode, so both passes are compared with the same
        // list.
        auto labels = kPhases;
        labels.push_back("total");
        EXPECT_EQ(phases("total"), labels);
    }
    EXPECT_EQ(manifest_requests(), 2);  // one per run
    // The client stub reports once per run, so the two passes leave two reports in the fixture's
    // shared list.
    const auto sent = reports();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].title, "Проверка клиента...");
    EXPECT_EQ(sent[0].total, 100u);
}

TEST_F(PipelineTest, ProductRunWalksEveryPhaseWhenNothingIsToDo) {
    // A current jar the record accepts, no library, an empty signed asset
    // index, no mods to deliver, and a system Java.
    auto manifest = testing::sample_manifest();
    manifest.erase("mods");
    serve_manifest(manifest);
    const std::string jar = "not a zip: its version record cannot be extracted";
    std::filesystem::create_directories(dir_ / "data" / "client");
    zm_test::write_file(dir_ / "data" / "client" / "client.jar", jar);
    // The record carries the digest of the very bytes written to client.jar, which is what makes
    // the jar count as current.
    const nlohmann::ordered_json record = {
        {"client", {{"sha1", zm_hash::digest::hash_bytes(jar, zm_hash::HashKind::Sha1)}}}};
    server_.add_json(kApiHost, "/meta/client", record.dump());
    server_.add_json(kApiHost, "/meta/libraries", R"({"libraries": []})");
    nlohmann::ordered_json index = {{"objects", nlohmann::ordered_json::object()}};
    // Signing changes the document in place, so it has to come before dump().
    ASSERT_TRUE(zm_test::Signer().sign_document(zm_test::SignedKind::Assets, index));
    server_.add_json(kApiHost, "/meta/assets", index.dump());

    auto session = make_session();
    auto outcome = run([session]() -> zm_rt::Awaitable<Outcome> {
        // The fourth argument selects a serial run.
        co_return co_await sync_game_files(session, JavaReady::known(true), "", true,
                                           no_addon_step());
    });
    ASSERT_TRUE(outcome) << outcome.error().display();
    // A fresh data directory is due for the integrity check, whose own line comes first.
    auto labels = kPhases;
    labels.insert(labels.begin(), "integrity");
    labels.push_back("total");
    EXPECT_EQ(phases("total"), labels);
}

TEST_F(PipelineTest, AFailingStageEndsTheRunWithItsErrorUnchanged) {
    Journal journal;
    auto stages = recording_stages(journal);
    // Only this slot fails; the stages after it still record themselves, so their absence from the
    // journal shows that the run stopped here.
    stages.libraries =
        failing(journal, "libraries", SyncError{SyncError::LibraryNotInManifest{"org/x.jar"}});
    auto outcome = sync(std::move(stages));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(),
              "Библиотека org/x.jar отсутствует в подписанном манифесте — отказ (fail-closed)");
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"prefetch", "integrity", "client", "version-check",
                                        "planning", "libraries"}));
    // "libraries" is missing although the stage was entered, because a phase is logged only once
    // it has succeeded.
    EXPECT_EQ(phases("version-change"),
              (std::vector<std::string>{"manifest+integrity", "client", "version-change"}));
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("[Perf] sync total").empty());
}

TEST_F(PipelineTest, AManifestThatFailsVerificationEndsTheRunBeforeAnyStage) {
    auto unsigned_manifest = testing::sample_manifest();
    // Served directly and not through serve_manifest, which would sign it.
    server_.add_json(kApiHost, "/meta/manifest", unsigned_manifest.dump());
    Journal journal;
    auto outcome = sync(recording_stages(journal));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), "Манифест не подписан");
    // Prefetch is started before the manifest has been verified, so it is the one entry a rejected
    // manifest leaves behind.
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"prefetch"});
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("[Perf] sync").empty());
}

TEST_F(PipelineTest, CancellationDuringTheVersionChangeEndsTheRunAsCancelled) {
    Journal journal;
    auto stages = recording_stages(journal);
    stages.version_check = [](const SyncSession&) { return true; };
    // This slot returns void and cannot report an error, so the run can learn of the cancellation
    // only from the token. Planning, the next step, must then not start.
    stages.version_change = [this](StageContext&) -> zm_rt::Awaitable<void> {
        core_cancel_.cancel();  // shut-down of the core reaches the session's child token
        co_return;
    };
    auto outcome = sync(std::move(stages));
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is_cancelled());
    EXPECT_EQ(outcome.error().display(), "Cancelled");
    // The two version stubs of this test do not record themselves, so the journal ends with
    // "client" although both ran.
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"prefetch", "integrity", "client"}));
    EXPECT_EQ(phases("client"), (std::vector<std::string>{"manifest+integrity", "client"}));
}

TEST_F(PipelineTest, FailedBlockingJobsAndDetectionCountAsNo) {
    Journal journal;
    auto stages = recording_stages(journal);
    // An exception from the check counts as "no change": the version change is skipped and the
    // overrides stage sees the flag unset.
    stages.version_check = [](const SyncSession&) -> bool { throw std::runtime_error("panic"); };
    stages.foreign_mods = [](const SyncSession&) { throw std::runtime_error("panic"); };
    // The detection task ends with an exception, which java_ready.wait() must turn into false. The
    // co_return after the throw is not reached, but it makes the lambda a coroutine.
    const auto detection = zm_rt::spawn(rt_->executor(), []() -> zm_rt::Awaitable<bool> {
        throw std::runtime_error("detection failed");
        co_return true;
    });
    ASSERT_TRUE(sync(std::move(stages), false, no_addon_step(), JavaReady::pending(detection)));
    const auto entries = journal.entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "version-change"), 0);
    EXPECT_EQ(entries.back(), "java");
    // The overrides stage comes after foreign_mods, so its entry shows that the exception thrown
    // there did not end the run.
    EXPECT_EQ(entries[entries.size() - 2], "overrides");
}

TEST_F(PipelineTest, AddonFailuresEndTheRunUnlessTheListIsUnavailable) {
    {
        Journal journal;
        // With list_unavailable set, the failure is logged as a skip and the run goes on to the
        // Java stage.
        ASSERT_TRUE(sync(recording_stages(journal), false,
                         addon_failure(true, "Network error: fetch failed")));
        EXPECT_EQ(journal.entries().back(), "java");
        EXPECT_EQ(zm_test::LogCapture::instance()
                      .wait_for("[IPC] Addon reconcile skipped (list unavailable): Network error: "
                                "fetch failed")
                      .size(),
                  1u);
    }
    {
        Journal journal;
        auto outcome = sync(recording_stages(journal), false, addon_failure(false, "Cancelled"));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().display(), "Cancelled");
        EXPECT_FALSE(outcome.error().is_cancelled());  // an add-on text, not the run's token
        EXPECT_EQ(journal.entries().back(), "overrides");
    }
    {
        Journal journal;
        // Same text as in the case before; only the flag differs, and it alone makes the outcome a
        // cancellation.
        auto outcome =
            sync(recording_stages(journal), false, addon_failure(false, "Cancelled", true));
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().is_cancelled());
        EXPECT_EQ(journal.entries().back(), "overrides");
    }
}

// The text is compared as it stands: " 1" and "1 " are not trimmed and "01" is not read as a
// number.
TEST(SerialModeTest, OnlyTheExactTextOneSwitchesItOn) {
    EXPECT_TRUE(serial_mode_from("1"));
    // The cast gives the list a single element type, since nullptr next to string literals could
    // not be deduced. The null pointer plays the unset variable.
    for (const char* value :
         {static_cast<const char*>(nullptr), "", "0", "2", "true", "01", " 1", "1 "}) {
        EXPECT_FALSE(serial_mode_from(value)) << (value ? value : "unset");
    }
}

}  // namespace
}  // namespace zm_sync::pipeline
