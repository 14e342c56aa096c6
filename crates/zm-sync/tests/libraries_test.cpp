/*
 * Tests the library part of a sync: which entries apply to this platform, how a file on disk is
 * judged, when a download is refused, and what happens if the plan made in the background fails.
 * The fixture runs each coroutine against a session and a local test server. Refusals are proven
 * by the server's request counts as well as by the error, since a file that was fetched and then
 * rejected would end in an error too.
 */
#include "zm_sync/libraries.h"

#include "sync_fixture.h"
#include "zm_hash/digest.h"

namespace zm_sync::libraries {
namespace {

namespace fs = std::filesystem;
using testing::kApiBase;
using testing::kApiHost;
using Kind = LibraryCheck::Kind;
using Outcome = std::expected<void, SyncError>;

// A size of 0 stands for none given. The URL is built from the file name, so a test serves a
// library under /files/ plus that name. The name has to be put together before file_name is moved
// from.
LibraryFile entry(std::string file_name, std::int64_t size = 0,
                  std::optional<std::string> sha1 = std::nullopt,
                  std::optional<std::string> sha256 = std::nullopt) {
    LibraryFile file;
    file.name = "org.demo:" + file_name;
    file.file_name = std::move(file_name);
    file.url = std::string(kApiBase) + "/files/" + file.file_name;
    file.sha1 = std::move(sha1);
    file.sha256 = std::move(sha256);
    file.size = size;
    return file;
}

// Natives are recognised by the last part of the name, so a:natives:1:natives-macos is dropped
// although its platform fits. The platform is compared exactly: "osx" stays, "OSX" does not.
TEST(RetainForPlatformTest, KeepsLibrariesWithoutPlatformOrForMacOsButNoNatives) {
    const auto with = [](const char* name, std::optional<std::string> platform) {
        LibraryFile file;
        file.name = name;
        file.platform = std::move(platform);
        return file;
    };
    const std::vector<LibraryFile> list = {
        with("a:kept:1", std::nullopt),
        with("a:mac:1", "osx"),
        with("a:other-case:1", "OSX"),
        with("a:linux:1", "linux"),
        with("a:natives:1:natives-macos", "osx"),
        with("a:natives-any:1:natives-linux", std::nullopt),
    };
    std::vector<std::string> kept;
    for (const auto& file : retain_for_platform(list)) kept.push_back(file.name);
    EXPECT_EQ(kept, (std::vector<std::string>{"a:kept:1", "a:mac:1"}));
}

class LibrariesTest : public testing::SyncTest {
  protected:
    fs::path dir() const { return dir_ / "data" / kLibrariesDir; }

    // Opens a new session for each call, so no case builds on what an earlier session has learned.
    LibraryCheck check(const LibraryFile& file) {
        auto session = make_session();
        return run([file, this, session]() -> zm_rt::Awaitable<LibraryCheck> {
            co_return co_await check_library_task(file, dir(), session);
        });
    }
};

TEST_F(LibrariesTest, ChecksSizeThenDigestAndNeverLooksOutsideTheFolder) {
    const std::string content = "class bytes";
    const auto size = static_cast<std::int64_t>(content.size());
    const std::string sha1 = zm_hash::digest::hash_bytes(content, zm_hash::HashKind::Sha1);
    // Digests must match regardless of letter case, so the first row below uses this form.
    std::string upper_sha1 = sha1;
    for (char& c : upper_sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fs::create_directories(dir() / "sub");
    zm_test::write_file(dir() / "a.jar", content);
    // These two files lie on either side of the 1000-byte floor. It applies only without a size
    // and a digest: a.jar has just 11 bytes and still passes when its size matches.
    zm_test::write_file(dir() / "small.jar", std::string(999, 'x'));
    zm_test::write_file(dir() / "big.jar", std::string(1000, 'x'));
    // Has exactly the expected content, so a result of Missing for ../outside.jar can only come
    // from its name.
    zm_test::write_file(dir_ / "data" / "outside.jar", content);

    struct Case {
        LibraryFile file;
        Kind kind;
    };
    // A size that differs fails even with the right digest, and a wrong SHA-256 fails even with
    // the right SHA-1. Both "sub/.." and the empty name lead to the libraries folder itself, which
    // is not a file and counts as Missing.
    const Case cases[] = {
        {entry("a.jar", size, upper_sha1), Kind::UpToDate},
        {entry("a.jar", -1, sha1), Kind::UpToDate},  // no usable size: the digest decides
        {entry("a.jar", size + 1, sha1), Kind::Mismatch},
        {entry("a.jar", size, sha1, std::string(64, '0')), Kind::Mismatch},  // SHA-256 wins
        {entry("a.jar", size), Kind::UpToDate},  // no digest, the size matched
        {entry("small.jar"), Kind::Mismatch},    // no digest, no size, under 1000 bytes
        {entry("big.jar"), Kind::UpToDate},
        {entry("absent.jar", size, sha1), Kind::Missing},
        {entry("../outside.jar", size, sha1), Kind::Missing},
        {entry("sub/..", 0), Kind::Missing},
        {entry("", 0), Kind::Missing},
    };
    for (const auto& c : cases) {
        const LibraryCheck found = check(c.file);
        EXPECT_EQ(found.kind, c.kind) << c.file.file_name;
        if (c.kind == Kind::Mismatch) {
            EXPECT_EQ(found.path, dir() / c.file.file_name);
        }
    }
}

TEST_F(LibrariesTest, RefusesADownloadNoSignedEntryDescribesBeforeAnyRequest) {
    auto context = std::make_shared<StageDownloads>();
    context->session = make_session();
    context->dir = dir();
    // Listed, but with both digests empty, which must count the same as not being listed at all.
    context->manifest.libraries.insert_or_assign("unsigned.jar", FileEntry{"", "", 5});
    for (const char* name : {"unsigned.jar", "unlisted.jar", "../up.jar", ""}) {
        // All four files can be fetched, so a count of zero requests shows that the refusal came
        // first and not that the server had nothing.
        server_.add_file(kApiHost, std::string("/files/") + name, "bytes");
    }
    // The last two names are not in the manifest either, yet they get the text about the path or
    // the name, so the name is checked before the manifest is consulted.
    const std::pair<const char*, const char*> cases[] = {
        {"unsigned.jar",
         "Библиотека unsigned.jar отсутствует в подписанном манифесте — отказ (fail-closed)"},
        {"unlisted.jar",
         "Библиотека unlisted.jar отсутствует в подписанном манифесте — отказ (fail-closed)"},
        {"../up.jar", "Запись архива выходит за пределы целевой директории: ../up.jar"},
        {"", "Небезопасное имя файла: "},
    };
    for (const auto& [name, text] : cases) {
        auto outcome = run([context, file = entry(name, 5)]() -> zm_rt::Awaitable<Outcome> {
            co_return co_await download_library_task(file, context);
        });
        ASSERT_FALSE(outcome) << name;
        EXPECT_EQ(outcome.error().display(), text);
        EXPECT_EQ(server_.stats(kApiHost, std::string("/files/") + name).requests, 0) << name;
    }
    // The place where ../up.jar would land, seen from the libraries folder.
    EXPECT_FALSE(fs::exists(dir_ / "data" / "up.jar"));
}

TEST_F(LibrariesTest, ABackgroundPlanThatDiedEndsTheStageWithTheRuntimesText) {
    auto session = make_session();
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the lambda as a plain call instead of being held by the task.
    auto died = zm_rt::spawn(rt_->executor(),
                             []() -> zm_rt::Awaitable<std::expected<LibrariesPlan, SyncError>> {
                                 throw std::runtime_error("boom");
                                 co_return LibrariesPlan{};
                             });
    const std::uint64_t id = died.id();
    auto outcome = run([session, died]() -> zm_rt::Awaitable<Outcome> {
        co_return co_await sync_libraries(session, PlanTask<LibrariesPlan>(died));
    });
    ASSERT_FALSE(outcome);
    // The text carries the task's own number, so a task with id 7 gives: task 7 panicked with
    // message "boom".
    EXPECT_EQ(outcome.error().display(), fmt::format("task {} panicked with message \"boom\"", id));
    EXPECT_EQ(server_.stats(kApiHost, kLibrariesPath).requests, 0);  // no inline plan instead
}

}  // namespace
}  // namespace zm_sync::libraries
