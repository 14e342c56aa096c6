/*
 * Exercises how a session fetches, verifies and keeps the manifest, against a local test server.
 * The tests set what `/meta/manifest` answers, ask the session for the manifest through the
 * fixture's helpers, and compare the value or the error text with the number of requests the
 * server saw. Together they fix one rule: a verified manifest is kept for the session's later
 * callers, while a failure is not, so the next call asks the server again.
 */
#include "zm_sync/manifest.h"

#include "sync_fixture.h"
#include "zm_rt/task.h"

namespace zm_sync::testing {
namespace {

using namespace std::chrono_literals;
using Fetched = std::expected<FileManifest, SyncError>;

class ManifestTest : public SyncTest {
  protected:
    // The closure captures the shared pointer by value, so it holds its own reference to the
    // session while the coroutine is suspended.
    Fetched fetch(const std::shared_ptr<session::SyncSession>& session) {
        return run(
            [session]() -> zm_rt::Awaitable<Fetched> { co_return co_await session->manifest(); });
    }

    // An unexpected success is recorded as a failure and gives "", so a caller comparing with a
    // real message fails too, and no error is read from a value.
    std::string failure_text(const std::shared_ptr<session::SyncSession>& session) {
        auto fetched = fetch(session);
        EXPECT_FALSE(fetched);
        return fetched ? "" : fetched.error().display();
    }
};

TEST_F(ManifestTest, FetchesOnceForConcurrentCallersAndHandsOutCopies) {
    auto document = sample_manifest();
    // Members the reader does not know are skipped at every level.
    document["extra"] = nlohmann::ordered_json::parse(R"([{"a": 1}, {"b": [2]}])");
    document["mods"]["a.jar"]["origin"] = nlohmann::ordered_json::parse(R"([{"x": 1}])");
    serve_manifest(document);
    // The delay holds the first answer back long enough for the second caller to arrive while the
    // request is still open. Without it the first call could finish early, and a single request
    // would prove only that later callers reuse the result.
    server_.set_fault(kApiHost, "/meta/manifest", zm_test::Fault{.delay = 100ms});
    auto session = make_session();

    auto [first, second] = run([session]() -> zm_rt::Awaitable<std::pair<Fetched, Fetched>> {
        auto ex = co_await asio::this_coro::executor;
        auto a = zm_rt::spawn(ex, [session] { return session->manifest(); });
        auto b = zm_rt::spawn(ex, [session] { return session->manifest(); });
        // Both tasks are spawned before either is joined; joining the first before spawning the
        // second would run them one after the other.
        auto got_a = co_await a.join();
        auto got_b = co_await b.join();
        // The `*` unwraps only the join result. The `Fetched` inside may still hold an error,
        // which is asserted after `run` returns.
        co_return std::pair{std::move(*got_a), std::move(*got_b)};
    });
    ASSERT_TRUE(first) << first.error().display();
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(manifest_requests(), 1);

    std::vector<std::string> mods;
    for (const auto& [key, entry] : first->mods) mods.push_back(key);
    // "b.jar" before "a.jar" is not alphabetical, so this fails if the reader sorts the entries
    // instead of keeping the document's order.
    EXPECT_EQ(mods, (std::vector<std::string>{"b.jar", "a.jar"}));
    EXPECT_TRUE(first->config.empty());
    EXPECT_EQ(first->timestamp, 1700000000);
    ASSERT_TRUE(first->client);
    EXPECT_EQ(first->client->sha1, "ab");

    // A copy is the caller's own; the cell keeps the verified original.
    first->mods.insert_or_assign("c.jar", FileEntry{});
    auto third = fetch(session);
    ASSERT_TRUE(third);
    // Compared with `second`, since `first` now carries the added "c.jar".
    EXPECT_EQ(*third, *second);
    EXPECT_EQ(manifest_requests(), 1);
    // One log line for three successful calls: the signatures are checked when the document is
    // fetched, not each time a copy is handed out.
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[Security] Manifest signatures verified (5 sections, "
                            "version=1.21.1-demo)")
                  .size(),
              1u);
}

TEST_F(ManifestTest, RefusesUnsignedAndTamperedDocumentsAndFetchesAgainNextTime) {
    auto unsigned_document = sample_manifest();
    unsigned_document["mods"] = nullptr;
    unsigned_document["libraries"] = nullptr;
    unsigned_document.erase("client");

    auto mods_null = sample_manifest();
    ASSERT_TRUE(zm_test::Signer().sign_document(zm_test::SignedKind::Manifest, mods_null));
    // Only the one signature is removed after signing, so the error has to name the section,
    // unlike the wholly unsigned document above.
    mods_null["signatures"]["mods"] = nullptr;

    auto tampered = sample_manifest();
    ASSERT_TRUE(zm_test::Signer().sign_document(zm_test::SignedKind::Manifest, tampered));
    // The change comes after signing, so the signature no longer fits the section's content.
    tampered["mods"]["a.jar"]["size"] = 6;

    auto foreign_key = sample_manifest();
    ASSERT_TRUE(
        zm_test::Signer::other_key().sign_document(zm_test::SignedKind::Manifest, foreign_key));

    const std::pair<nlohmann::ordered_json, std::string> cases[] = {
        {unsigned_document, "Манифест не подписан"},
        {mods_null, "Раздел манифеста 'mods' не подписан"},
        {tampered, "Недействительная подпись раздела манифеста 'mods'"},
        {foreign_key, "Недействительная подпись раздела манифеста 'mods'"},
    };
    auto session = make_session();
    int requests = 0;
    for (const auto& [document, text] : cases) {
        // The text is served exactly as built above, so missing and wrong signatures reach the
        // session unchanged.
        server_.add_json(kApiHost, "/meta/manifest", document.dump());
        EXPECT_EQ(failure_text(session), text);
        // One session serves all four cases and the count goes 1, 2, 3, 4: a refused document is
        // neither kept nor requested twice within one call.
        EXPECT_EQ(manifest_requests(), ++requests);
    }
    serve_manifest(sample_manifest());
    EXPECT_TRUE(fetch(session));
}

TEST_F(ManifestTest, ReportsRequestFailuresAsApiErrors) {
    serve_manifest(sample_manifest());
    auto impatient = make_session(1s);
    // The 4 s stall outlasts the session's 1 s limit. `times = 1` spends the fault on this
    // request, so the next fetch gets the document.
    server_.set_fault(kApiHost, "/meta/manifest",
                      zm_test::Fault{.stall_before_head = 4s, .times = 1});
    EXPECT_EQ(failure_text(impatient), "Request timeout: Request timeout after 1000ms");
    EXPECT_TRUE(fetch(impatient));  // the time-out was not kept

    // A new session is needed because `impatient` now holds a manifest and would send no further
    // request.
    auto session = make_session();
    server_.set_fault(kApiHost, "/meta/manifest", zm_test::Fault{.status = 500, .times = 1});
    EXPECT_EQ(failure_text(session), "API request failed: 500 Internal Server Error");
    server_.add_json(kApiHost, "/meta/manifest", R"({"mods": {}, "mods": {}})");
    const std::string duplicate = failure_text(session);
    // `rfind` with position 0 is a prefix test. Only the prefix and the repeated member's name are
    // fixed, not the parser's wording.
    EXPECT_EQ(duplicate.rfind("Network error: ", 0), 0u) << duplicate;
    EXPECT_NE(duplicate.find("mods"), std::string::npos) << duplicate;
}

}  // namespace
}  // namespace zm_sync::testing
