/*
 * Tests the account store file: reading its plain and sealed forms, writing it, saving single
 * players, and setting unreadable files aside. The StoreTest helpers build an envelope around
 * chosen JSON, put raw bytes in the store's place, and open a written file again. Most tests put a
 * file there, call a store function and then compare key order, file bytes, permissions and log
 * lines. Swapping auth_ for one whose keychain refuses shows what is still allowed without a
 * password. The final test builds an entry directly and touches no file.
 */
#include "zm_auth/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "auth_fixture.h"
#include "base64.h"
#include "zm_json/writer.h"

namespace zm_auth::store {
namespace {

namespace fs = std::filesystem;
using testing::AuthTest;
using testing::FakeSecretStore;
using testing::kNow;

// Lists the keys in the order in which the object holds them, so comparisons cover order as well
// as presence.
std::vector<std::string> keys_of(const Json& store) {
    std::vector<std::string> keys;
    for (auto it = store.begin(); it != store.end(); ++it) keys.push_back(it.key());
    return keys;
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask leaves the nine permission bits and drops the file type that st_mode also holds.
    return info.st_mode & 0777;
}

class StoreTest : public AuthTest {
  protected:
    // Looks up auth_ on each call, so a test that replaces auth_ gets the new storage from then
    // on.
    safe_storage::SafeStorage& sealing() { return *auth_->safe_storage; }

    // The envelope around `inner` as this build writes it.
    std::string envelope(const std::string& inner, const std::string& password = "peanuts") {
        const auto& settings = auth_->settings;
        // Seals with the given password and without the keychain, so a test can also make
        // envelopes that sealing() cannot open, as with "almonds".
        return R"({"enc":1,"data":")" +
               detail::base64_encode(safe_storage::encrypt_v10_with(
                   password, settings.safe_storage_salt, settings.safe_storage_iv, inner)) +
               R"("})";
    }

    // The inner JSON text of an envelope file.
    std::string opened(const fs::path& path) {
        auto file = Json::parse(zm_test::read_file(path));
        EXPECT_EQ(keys_of(file), (std::vector<std::string>{"enc", "data"}));
        auto blob = detail::base64_decode(file["data"].get<std::string>());
        EXPECT_TRUE(blob);
        // The marker text makes a failed decryption show up in the comparison of the caller
        // instead of throwing.
        return sealing().decrypt_v10(blob.value_or("")).value_or("<undecryptable>");
    }

    void put(const std::string& bytes) {
        // The directory may not exist yet at the first call.
        fs::create_directories(store_path().parent_path());
        zm_test::write_file(store_path(), bytes);
    }
};

TEST_F(StoreTest, WritesACompactEnvelopeOnlyTheOwnerCanRead) {
    // The key order is mixed on purpose: the file keeps b, 10, a, 2, while a read puts
    // whole-number keys first in rising order and leaves the others as they stood, giving 2, 10,
    // b, a.
    Json store = Json::parse(R"({"b":{"x":1},"10":{},"a":{"p":[1.5,"é"]},"2":null})");
    ASSERT_TRUE(write_auth_store(store_path(), store, sealing()));
    const std::string file = zm_test::read_file(store_path());
    EXPECT_TRUE(file.starts_with(R"({"enc":1,"data":")")) << file;
    EXPECT_TRUE(file.ends_with(R"("})")) << file;
    EXPECT_EQ(opened(store_path()), R"({"b":{"x":1},"10":{},"a":{"p":[1.5,"é"]},"2":null})");
    EXPECT_EQ(mode_of(store_path()), 0600u);
    EXPECT_EQ(keys_of(read_auth_store(store_path(), sealing())),
              (std::vector<std::string>{"2", "10", "b", "a"}));
}

TEST_F(StoreTest, ReadsEveryFormTolerantly) {
    const std::string inner = R"({"Alex":{"profile":{"name":"Alex"}},"7":{}})";
    std::string wrapped_data = Json::parse(envelope(inner))["data"].get<std::string>();
    std::string url_safe = wrapped_data;
    // Turns the text into the URL-safe alphabet; the padding is then taken off, so the reader must
    // manage without it.
    for (auto& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (url_safe.ends_with('=')) url_safe.pop_back();
    std::string broken_lines = wrapped_data;
    // Puts white space inside the Base64 text, which the reader has to skip.
    broken_lines.insert(10, "\r\n ");
    // One file content and the keys a read must give, in order. An empty list covers both a
    // missing store and one that cannot be used; the log tells them apart where that matters.
    struct Case {
        const char* name;
        std::optional<std::string> file;  // absent: no file
        std::vector<std::string> keys;
        const char* log;  // a line that must appear, or nullptr for none
    };
    // Only enc with the numeric value 1 marks an envelope, so 1.0 and 1e0 count while "1" and 2
    // leave a plain store whose players seem to be "enc" and "data". Keys sort as numbers up to
    // 4294967294; the next number and "01", with its leading zero, stay among the texts. A
    // repeated name keeps its first place. Valid JSON that is no object reads as empty without a
    // log line, whereas an empty file is logged.
    const Case cases[] = {
        {"no file", std::nullopt, {}, nullptr},
        {"empty file", "", {}, "[MicrosoftAuth] Failed to read auth store: "},
        {"array", "[]", {}, nullptr},
        {"null", "null", {}, nullptr},
        {"plain with mark and bad UTF-8",
         "\xEF\xBB\xBF{\"b\":1,\"10\":{\"n\":\"\xff\"},\"a\":2,\"2\":3}",
         {"2", "10", "b", "a"},
         nullptr},
        {"not array indices",
         R"({"x":1,"01":1,"4294967295":1,"4294967294":1})",
         {"4294967294", "x", "01", "4294967295"},
         nullptr},
        {"duplicate name", R"({"a":1,"b":2,"a":3})", {"a", "b"}, nullptr},
        {"enc as text is plain", R"({"enc":"1","data":"abc"})", {"enc", "data"}, nullptr},
        {"enc 2 is plain", R"({"enc":2,"data":"abc"})", {"enc", "data"}, nullptr},
        {"envelope", envelope(inner), {"7", "Alex"}, nullptr},
        {"envelope 1.0 with extras",
         R"({"v":9,"enc":1.0,"data":")" + wrapped_data + R"("})",
         {"7", "Alex"},
         nullptr},
        {"envelope 1e0 URL-safe",
         R"({"enc":1e0,"data":")" + url_safe + R"("})",
         {"7", "Alex"},
         nullptr},
        {"envelope with line breaks",
         R"({"enc":1,"data":)" + zm_json::write_compact(Json(broken_lines)) + "}",
         {"7", "Alex"},
         nullptr},
        {"empty data",
         R"({"enc":1,"data":""})",
         {},
         "[MicrosoftAuth] Failed to read auth store: decrypt failed"},
        {"other password",
         envelope(inner, "almonds"),
         {},
         "[MicrosoftAuth] Failed to read auth store: decrypt failed"},
        {"sealed non-object",
         envelope("[1]"),
         {},
         "[MicrosoftAuth] Failed to read auth store: decrypt failed"},
    };
    for (const auto& c : cases) {
        zm_test::LogCapture::instance().clear();
        // Clears away the previous row's file, without which the "no file" row would read it.
        fs::remove(store_path());
        if (c.file) put(*c.file);
        const Json store = read_auth_store(store_path(), sealing());
        EXPECT_EQ(keys_of(store), c.keys) << c.name;
        if (c.log != nullptr) {
            EXPECT_EQ(zm_test::LogCapture::instance().wait_for(c.log).size(), 1u) << c.name;
        } else {
            // Here null does make a claim: no line of this module may turn up. Proving absence
            // takes a wait, kept to 50 ms for each row.
            EXPECT_TRUE(zm_test::LogCapture::instance()
                            .wait_for("[MicrosoftAuth]", 1, std::chrono::milliseconds(50))
                            .empty())
                << c.name;
        }
        // A read without the lock never rewrites.
        if (c.file) {
            EXPECT_EQ(zm_test::read_file(store_path()), *c.file) << c.name;
        }
    }
}

TEST_F(StoreTest, ALockedReadSealsAPlainStore) {
    put(R"({"b":{"t":"1"},"3":{}})");
    EXPECT_EQ(keys_of(read_auth_store(store_path(), sealing(), Migrate::Yes)),
              (std::vector<std::string>{"3", "b"}));
    // The sealed text has "3" first because what is written is the store as it was read, in its
    // new key order.
    EXPECT_EQ(opened(store_path()), R"({"3":{},"b":{"t":"1"}})");
    EXPECT_EQ(mode_of(store_path()), 0600u);

    // An empty store is sealed too, so sealing does not depend on there being any entries.
    put("{}");
    read_auth_store(store_path(), sealing(), Migrate::Yes);
    EXPECT_EQ(opened(store_path()), "{}");
}

TEST_F(StoreTest, WithoutAPasswordNothingIsWrittenInTheClear) {
    // With the lookup refused there is no password, so this storage can neither seal nor open
    // anything.
    auto locked = std::make_shared<FakeSecretStore>();
    locked->find_status = -25293;
    auth_ = make_auth(locked);
    const std::string plain = R"({"Alex":{"minecraftAccessToken":"t"}})";
    put(plain);
    // Plain stores are still read, and not rewritten.
    EXPECT_EQ(keys_of(read_auth_store(store_path(), sealing(), Migrate::Yes)),
              std::vector<std::string>{"Alex"});
    EXPECT_EQ(zm_test::read_file(store_path()), plain);

    // Without PlainWrite::Allow the write fails with the keychain's own text and does not fall
    // back to plain text.
    auto refused = write_auth_store(store_path(), Json::parse(R"({"Sam":{}})"), sealing());
    EXPECT_EQ(refused, std::unexpected(
                           std::string("The user name or passphrase you entered is not correct.")));
    auto saved = save_user_auth(*auth_, "Sam", Json::object());
    EXPECT_FALSE(saved);
    // Both failed writes must leave the old file as it was, byte for byte.
    EXPECT_EQ(zm_test::read_file(store_path()), plain);
    // A temporary file left behind could hold the tokens in the clear.
    EXPECT_FALSE(fs::exists(store_path().string() + ".tmp"));

    // A logout may rewrite a plain store without the entry.
    ASSERT_TRUE(write_auth_store(store_path(), Json::object(), sealing(), PlainWrite::Allow));
    EXPECT_EQ(zm_test::read_file(store_path()), "{}");
    // Unencrypted does not mean readable by others: the mode is the same as for a sealed file.
    EXPECT_EQ(mode_of(store_path()), 0600u);
    EXPECT_EQ(
        zm_test::LogCapture::instance()
            .wait_for(
                "[MicrosoftAuth] safeStorage unavailable — auth store written WITHOUT encryption")
            .size(),
        1u);

    // An encrypted store reads as empty.
    zm_test::LogCapture::instance().clear();
    // Possible despite the locked keychain, because envelope() is given its password directly.
    put(envelope(plain));
    EXPECT_TRUE(read_auth_store(store_path(), sealing()).empty());
    EXPECT_EQ(
        zm_test::LogCapture::instance()
            .wait_for("[MicrosoftAuth] Auth store is encrypted but safeStorage is unavailable")
            .size(),
        1u);
}

TEST_F(StoreTest, SavingKeepsPositionsAndAppendsNewPlayers) {
    put(envelope(R"({"Alex":{"v":1},"Sam":{"v":2}})"));
    ASSERT_TRUE(save_user_auth(*auth_, "Alex", Json::parse(R"({"v":3})")));
    ASSERT_TRUE(save_user_auth(*auth_, "Kim", Json::parse(R"({"v":4})")));
    // Alex keeps the first place with the new value; removing and adding the entry again would
    // have put it after Sam.
    EXPECT_EQ(opened(store_path()), R"({"Alex":{"v":3},"Sam":{"v":2},"Kim":{"v":4}})");
    EXPECT_EQ(mode_of(store_path()), 0600u);
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[MicrosoftAuth] Auth data saved (encrypted at rest) for user: Kim")
                  .size(),
              1u);
}

TEST_F(StoreTest, AnUnreadableStoreIsSetAsideOnceBeforeASaveReplacesIt) {
    // Broken JSON, an envelope under another password, and two valid texts that are not objects. A
    // plain read turns the last two into an empty store without a word, but a save would overwrite
    // them, so they must be kept as well.
    for (const std::string& unreadable :
         {std::string("{not json"), envelope(R"({"Old":{}})", "almonds"), std::string("null"),
          std::string(R"([{"Old":{}}])")}) {
        // Removes the copies from the previous round, so that the count below starts at zero.
        fs::remove_all(store_path().parent_path());
        put(unreadable);
        ASSERT_TRUE(save_user_auth(*auth_, "Alex", Json::object()));
        // By now the file is readable, so this second save must add to it and make no further
        // copy.
        ASSERT_TRUE(save_user_auth(*auth_, "Sam", Json::object()));
        const fs::path copy = unreadable_copy_path(store_path(), kNow);
        EXPECT_EQ(copy.filename(), ".microsoft_auth.json.unreadable-" + std::to_string(kNow));
        // The copy holds the original bytes, so whatever was in it can still be recovered.
        EXPECT_EQ(zm_test::read_file(copy), unreadable);
        EXPECT_EQ(mode_of(copy), 0600u);
        int copies = 0;
        // Counts by the start of the name, so a copy under another time would be found too.
        for (const auto& entry : fs::directory_iterator(store_path().parent_path())) {
            copies +=
                entry.path().filename().string().starts_with(".microsoft_auth.json.unreadable-");
        }
        EXPECT_EQ(copies, 1) << unreadable;
        EXPECT_EQ(opened(store_path()), R"({"Alex":{},"Sam":{}})");
    }
}

// A file that cannot even be opened (here a link to itself) is moved aside
// whole; a directory in the way is left alone and the save fails.
TEST_F(StoreTest, AStoreThatCannotBeOpenedIsMovedAsideBeforeASave) {
    fs::create_directories(store_path().parent_path());
    // Opening a link that points to its own name fails, so there are no bytes to copy and the link
    // itself has to be moved.
    fs::create_symlink(store_path().filename(), store_path());
    EXPECT_TRUE(read_auth_store(store_path(), sealing()).empty());
    ASSERT_TRUE(save_user_auth(*auth_, "Alex", Json::object()));
    const fs::path copy = unreadable_copy_path(store_path(), kNow);
    // is_symlink() looks at the link and not at its target, which now leads to the newly saved
    // store.
    ASSERT_TRUE(fs::is_symlink(copy));
    EXPECT_EQ(fs::read_symlink(copy), store_path().filename());
    EXPECT_EQ(opened(store_path()), R"({"Alex":{}})");

    // Both are cleared so that the check for a copy at the end speaks only of the directory case.
    fs::remove(store_path());
    fs::remove(copy);
    // The inner directory shows afterwards that the contents were not touched.
    fs::create_directories(store_path() / "inside");
    EXPECT_FALSE(save_user_auth(*auth_, "Alex", Json::object()));
    EXPECT_TRUE(fs::is_directory(store_path() / "inside"));
    EXPECT_FALSE(fs::exists(copy));
}

TEST(StoreEntry, HoldsTheTokensAndTheExpiry) {
    // The lifetime is in seconds and the stored expiry in milliseconds: 3600 becomes kNow +
    // 3600000.
    MicrosoftTokens full{"ms-a", "ms-r", 3600};
    const Json profile = Json::parse(R"({"name":"Alex"})");
    EXPECT_EQ(
        zm_json::write_compact(build_auth_entry(full, "mc", profile, kNow)),
        R"({"microsoftAccessToken":"ms-a","microsoftRefreshToken":"ms-r","minecraftAccessToken":"mc","expiresAt":)" +
            std::to_string(kNow + 3600000) + R"(,"profile":{"name":"Alex"}})");
    // The two absent values are treated differently: the refresh token is left out of the entry,
    // while the expiry is written as null.
    MicrosoftTokens bare{"ms-a", std::nullopt, std::nullopt};
    EXPECT_EQ(
        zm_json::write_compact(build_auth_entry(bare, "mc", nullptr, kNow)),
        R"({"microsoftAccessToken":"ms-a","minecraftAccessToken":"mc","expiresAt":null,"profile":null})");
    // 1.2345 seconds are 1234.5 ms, and the half is dropped, not rounded up.
    MicrosoftTokens fraction{"a", std::nullopt, 1.2345};
    EXPECT_EQ(build_auth_entry(fraction, "", nullptr, kNow)["expiresAt"].get<std::int64_t>(),
              static_cast<std::int64_t>(kNow + 1234));
}

}  // namespace
}  // namespace zm_auth::store
