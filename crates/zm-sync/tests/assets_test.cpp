/*
 * Tests the asset stage from its small helpers up to whole sync runs against the fixture's server.
 * The first tests check object paths, presence, index text and window sizes without a session.
 * AssetsStageTest publishes a signed index and its objects with serve_index, runs sync_assets
 * through sync, and then checks the outcome, the files on disk and the requests the server
 * counted. serve_index has to come before sync, because it registers what the run will fetch.
 */
#include "zm_sync/assets.h"

#include "sync_fixture.h"
#include "zm_hash/digest.h"
#include "zm_security/url.h"

namespace zm_sync::assets {
namespace {

namespace fs = std::filesystem;
using testing::kApiHost;
using Json = nlohmann::ordered_json;
using Outcome = std::expected<void, SyncError>;

// Forty digits, the length of a SHA-1 in hex; the first two, "01", give the folder name expected
// in the paths.
const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

TEST(AssetObjectTest, OnlyFortyLowerCaseHexDigitsBecomeAPath) {
    const AssetObject good = object_url(kHash, "https://assets.test/");
    EXPECT_EQ(good.rel_path, "01/" + kHash);
    EXPECT_EQ(good.url, "https://assets.test/01/" + kHash);
    std::string upper = kHash;
    // Position 10 holds 'a', so only the case changes and the digit keeps its value.
    upper[10] = 'A';
    // The second and third texts have 39 and 41 digits, one to either side of the allowed length.
    for (const std::string& hash :
         {upper, kHash.substr(1), kHash + "0",
          std::string("../../../../../etc/passwd0000000000000"), std::string("a"), std::string()}) {
        const AssetObject refused = object_url(hash, "https://assets.test/");
        EXPECT_EQ(refused.hash, hash);
        EXPECT_TRUE(refused.rel_path.empty()) << hash;
        EXPECT_TRUE(refused.url.empty()) << hash;
    }
}

TEST(AssetPresenceTest, ComesFromTheFileMetadataAlone) {
    zm_test::TempDir dir;
    fs::create_directories(dir / "aa" / "folder");
    zm_test::write_file(dir / "aa" / "five", "12345");
    // The file "five" holds 5 bytes: an expected size of 5 is present and 4 is missing, while 0
    // and -3 give no size to compare, so the digest must decide. A folder or an absent path is
    // missing even with size 0.
    const std::vector<PresenceItem> items = {
        {"aa/five", 5},   {"aa/five", 4},   {"aa/five", 0},   {"aa/five", -3},
        {"aa/folder", 5}, {"aa/folder", 0}, {"aa/absent", 5}, {"bb/absent", 0},
    };
    EXPECT_EQ(check_objects_present_blocking(dir.path(), items),
              (std::vector<Presence>{Presence::Present, Presence::Missing, Presence::NeedsDigest,
                                     Presence::NeedsDigest, Presence::Missing, Presence::Missing,
                                     Presence::Missing, Presence::Missing}));
}

TEST(AssetIndexFileTest, ListsEveryEntryInIndexOrderCompactly) {
    // The keys go in out of alphabetical order, so the expected text proves that insertion order
    // is kept. It also pins a missing hash as null, escaped quotes and a plain "ü".
    AssetFilesResponse index;
    index.objects.insert_or_assign("b/ü.ogg", AssetFile{kHash, 3});
    index.objects.insert_or_assign("a\"quoted\"", AssetFile{std::nullopt, 0});
    index.objects.insert_or_assign("c.ogg", AssetFile{kHash, 3});
    index.signature = "not written";
    EXPECT_EQ(index_file_text(index),
              R"({"objects":{"b/ü.ogg":{"hash":")" + kHash + R"(","size":3},)" +
                  R"("a\"quoted\"":{"hash":null,"size":0},"c.ogg":{"hash":")" + kHash +
                  R"(","size":3}}})");
}

TEST(AssetWindowTest, HalvesAfterARoundWithMoreThanThirtyPerCentFailedButNotBelowTwo) {
    struct Case {
        std::size_t window, failed, attempted, next;
    };
    // The limit is strict: 3 of 10 and 30 of 100 keep a window of 8, while 4 of 10 and 31 of 100
    // halve it to 4. 1 of 3 is above thirty per cent, so 4 becomes 2. Windows of 2 and 1 stay even
    // when everything fails, and no attempts change nothing.
    const Case cases[] = {
        {8, 3, 10, 8}, {8, 4, 10, 4},  {8, 30, 100, 8}, {8, 31, 100, 4},
        {4, 1, 3, 2},  {2, 10, 10, 2}, {1, 1, 1, 1},    {8, 0, 0, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_window(c.window, c.failed, c.attempted), c.next)
            << c.window << " " << c.failed << "/" << c.attempted;
    }
}

class AssetsStageTest : public testing::SyncTest {
  protected:
    // Serves the objects (name → bytes) on the asset host and their signed index;
    // `bad_hashes` names more entries whose hash text names no object.
    void serve_index(const std::vector<std::pair<std::string, std::string>>& objects,
                     const std::vector<std::string>& bad_hashes = {}) {
        Json entries = Json::object();
        for (const auto& [name, bytes] : objects) {
            // The listed hash is computed from the served bytes, so an undisturbed download passes
            // its check.
            const std::string hash = zm_hash::digest::hash_bytes(bytes, zm_hash::HashKind::Sha1);
            entries[name] = {{"hash", hash}, {"size", bytes.size()}};
            server_.add_file(asset_host(), "/" + object_url(hash, "/").rel_path, bytes);
        }
        // These entries exist only in the index; no file is registered on the server for them.
        for (std::size_t i = 0; i < bad_hashes.size(); ++i) {
            entries["bad" + std::to_string(i)] = {{"hash", bad_hashes[i]}, {"size", 1}};
        }
        Json index = {{"objects", std::move(entries)}};
        auto signed_ok = zm_test::Signer().sign_document(zm_test::SignedKind::Assets, index);
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(signed_ok) << signed_ok.error();
        server_.add_json(kApiHost, kAssetsPath, index.dump());
    }

    static std::string asset_host() {
        return zm_security::url::parse(testing::kAssetBase)->host_text();
    }

    Outcome sync(std::shared_ptr<session::SyncSession> session) {
        RoundRules rules;
        // A short pause keeps the tests that run through several rounds quick.
        rules.pause = std::chrono::milliseconds(10);
        return run([session, rules]() -> zm_rt::Awaitable<Outcome> {
            co_return co_await sync_assets(session, std::nullopt, rules);
        });
    }

    fs::path objects_dir() const { return dir_ / "data" / kAssetsDir / kObjectsDir; }
};

TEST_F(AssetsStageTest, AHashThatNamesNoObjectFailsItsObjectInEveryRound) {
    const std::string good = "ogg bytes";
    std::string upper(kHash);
    upper[0] = 'F';
    // The three bad hashes differ in kind: a capital letter, too few digits, and "../" plus 37
    // digits, which has the right length of forty but would climb out of its folder.
    serve_index({{"sound/good.ogg", good}}, {upper, "ab", "../" + kHash.substr(3)});
    auto outcome = sync(make_session());
    ASSERT_FALSE(outcome);
    // The 3 in the text counts just the bad entries, so the good object is not among the failures.
    EXPECT_EQ(outcome.error().display(),
              "Не удалось загрузить 3 файлов ресурсов. Возможно, серверы Mojang недоступны или "
              "заблокированы.");
    // The good object arrived; nothing else became a path.
    const std::string hash = zm_hash::digest::hash_bytes(good, zm_hash::HashKind::Sha1);
    EXPECT_EQ(zm_test::read_file(objects_dir() / object_url(hash, "/").rel_path), good);
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(objects_dir()))
        folders.push_back(entry.path().filename().string());
    // Only the good object's two-character folder may exist; a bad hash turned into a path inside
    // the objects folder would add another.
    EXPECT_EQ(folders, std::vector<std::string>{hash.substr(0, 2)});
    // The index file is on disk even though the stage failed.
    EXPECT_TRUE(fs::exists(dir_ / "data" / kAssetsDir / kIndexesDir / kIndexFile));
}

TEST_F(AssetsStageTest, ObjectsComeFromTheSessionsAssetBase) {
    const std::string bytes = "ogg bytes";
    serve_index({{"sound/a.ogg", bytes}});
    const std::string rel =
        object_url(zm_hash::digest::hash_bytes(bytes, zm_hash::HashKind::Sha1), "/").rel_path;
    // serve_index has already placed the same bytes under the default path, so only the request
    // counts can tell which base was used.
    server_.add_file(asset_host(), "/elsewhere/" + rel, bytes);
    ASSERT_TRUE(
        sync(make_session(kManifestTimeout, std::string(testing::kAssetBase) + "elsewhere/")));
    EXPECT_EQ(server_.stats(asset_host(), "/elsewhere/" + rel).requests, 1);
    EXPECT_EQ(server_.stats(asset_host(), "/" + rel).requests, 0);
}

// A file that always arrives whole but wrong costs one request per verify pass
// in every round, and nothing beyond that budget.
TEST_F(AssetsStageTest, AnObjectThatIsAlwaysWrongCostsItsBudgetAndNoMore) {
    const std::string bytes = "right bytes";
    serve_index({{"sound/bad.ogg", bytes}});
    const std::string rel =
        object_url(zm_hash::digest::hash_bytes(bytes, zm_hash::HashKind::Sha1), "/").rel_path;
    server_.set_fault(asset_host(), "/" + rel, zm_test::Fault{.wrong_bytes = true});
    auto outcome = sync(make_session());
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(std::holds_alternative<SyncError::AssetsFailed>(outcome.error().reason))
        << outcome.error().display();
    EXPECT_EQ(static_cast<std::size_t>(server_.stats(asset_host(), "/" + rel).requests),
              retry::kWrongBytesRequests);
    // Wrong bytes must not send the stage to the mirror path on the API host either.
    EXPECT_EQ(server_.stats(kApiHost, "/mirror/" + asset_host() + "/" + rel).requests, 0);
    // Bytes that fail the check must not stay under the object's name, where they could pass for
    // the real file.
    EXPECT_FALSE(fs::exists(objects_dir() / rel));
}

TEST_F(AssetsStageTest, ACancelledSyncStartsNoRound) {
    serve_index({{"sound/a.ogg", "a bytes"}});
    auto session = make_session();
    // Cancelled before the run begins, so a missing objects folder shows that no round got as far
    // as creating it.
    core_cancel_.cancel();
    auto outcome = sync(session);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is_cancelled());
    EXPECT_FALSE(fs::exists(objects_dir()));
}

}  // namespace
}  // namespace zm_sync::assets
