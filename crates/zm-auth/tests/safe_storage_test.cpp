/*
 * Checks how the stored password is obtained and how blobs are sealed with it. The blob tests call
 * the functions that take the password, salt and IV directly and compare them with the openssl
 * tool, so they need no keychain. The keychain tests script a FakeSecretStore and look at the
 * result, the call counts and the log. The last tests cover the cached password in SafeStorage
 * and, outside macOS, the store that keeps it in files.
 */
#include "zm_auth/safe_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "fake_secret_store.h"
#include "zm_build/build_config.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace zm_auth::safe_storage {
namespace {

using testing::FakeSecretStore;

std::string hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (char b : bytes) {
        // The cast keeps bytes from 0x80 up from turning into negative indices where char is
        // signed; 0xff gives "ff".
        out += kHex[static_cast<unsigned char>(b) >> 4];
        out += kHex[static_cast<unsigned char>(b) & 15];
    }
    return out;
}

// Returns what the command printed on standard output. The exit status is not looked at, so a
// caller has to judge by the text, as the key length check below does.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
    return out;
}

// The blob tests use the salt and IV compiled into the build, so their results depend on the
// values that the first test pins.
const std::string kSalt = zm_build::compiled_deployment().microsoft_auth.safe_storage_salt;
const std::string kIv = zm_build::compiled_deployment().microsoft_auth.safe_storage_iv;

TEST(SafeStorageDefaults, AreTheFormerStoresSaltAndIv) {
    EXPECT_EQ(kSalt, "saltysalt");
    EXPECT_EQ(kIv, std::string(16, ' '));
}

// The blobs must be what OpenSSL's own command line makes from the same
// password, salt and IV: PBKDF2-HMAC-SHA1 with 1003 rounds, AES-128-CBC, PKCS#7.
TEST(SafeStorageBlob, EqualsTheOpenSslCommandLine) {
    zm_test::TempDir dir;
    const std::string password = "peanuts-Zy9+/=";
    // popen() runs the command through a shell, so the password stands in single quotes and must
    // not contain one itself.
    std::string key = run("openssl kdf -keylen 16 -kdfopt digest:SHA1 -kdfopt pass:'" + password +
                          "' -kdfopt hexsalt:" + hex(kSalt) + " -kdfopt iter:1003 PBKDF2");
    // openssl prints the key as upper-case hex pairs split by colons. Without separators, 16 bytes
    // are 32 digits, which is also the form that -K takes; lower case is needed to match hex().
    std::erase(key, ':');
    std::erase(key, '\n');
    ASSERT_EQ(key.size(), 32u) << "openssl kdf said: " << key;
    for (auto& c : key) c = static_cast<char>(std::tolower(c));
    const Key derived = derive_key(password, kSalt);
    EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(derived.data()), 16)), key);

    struct Case {
        std::size_t length;
        std::size_t blob;
    };
    // The blob is the 3-byte prefix plus the padded text. PKCS#7 adds at least one byte, so 15
    // bytes fill one block (3 + 16 = 19), while 16 bytes need a second (3 + 32 = 35); 100 bytes
    // pad to 112, giving 115.
    for (const Case c : {Case{0, 19}, Case{15, 19}, Case{16, 35}, Case{17, 35}, Case{100, 115}}) {
        std::string plain;
        for (std::size_t i = 0; i < c.length; ++i) plain += static_cast<char>('a' + i % 26);
        zm_test::write_file(dir / "plain", plain);
        run("openssl enc -aes-128-cbc -K " + key + " -iv " + hex(kIv) + " -in " +
            (dir / "plain").string() + " -out " + (dir / "cipher").string());
        const std::string blob = encrypt_v10_with(password, kSalt, kIv, plain);
        // The tool's output has no prefix, so "v10" is put in front before comparing. Equal bytes
        // are possible only because the IV is fixed.
        EXPECT_EQ(blob, "v10" + zm_test::read_file(dir / "cipher")) << "length " << c.length;
        EXPECT_EQ(blob.size(), c.blob);
        EXPECT_EQ(decrypt_v10_with(password, kSalt, kIv, blob), plain);
    }
}

TEST(SafeStorageBlob, RefusesWhatItDidNotSeal) {
    const std::string good = encrypt_v10_with("peanuts", kSalt, kIv, R"({"a":1})");
    std::string bad_padding = good;
    // The 7-byte text fills a single block, so changing one ciphertext byte scrambles all of it,
    // padding included.
    bad_padding.back() = static_cast<char>(bad_padding.back() ^ 0x55);
    struct Case {
        const char* name;
        std::string blob;
        std::string_view error;
    };
    // A missing prefix means the data was not sealed here, while anything wrong after the prefix
    // is a failed decryption. "v10" alone belongs to the second kind, since even an empty text
    // seals to a full block.
    const Case cases[] = {
        {"other prefix", "v11" + good.substr(3), kNotEncrypted},
        {"plain JSON", R"({"Alex":{}})", kNotEncrypted},
        {"too short", "v1", kNotEncrypted},
        {"prefix alone", "v10", kDecryptFailed},
        {"partial block", "v10" + std::string(15, 'x'), kDecryptFailed},
        {"broken padding", bad_padding, kDecryptFailed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decrypt_v10_with("peanuts", kSalt, kIv, c.blob),
                  std::unexpected(std::string(c.error)))
            << c.name;
    }
    // Another password never yields the plaintext.
    auto other = decrypt_v10_with("almonds", kSalt, kIv, good);
    // Both outcomes are accepted because a wrong key leaves garbage that ends in valid-looking
    // padding about once in 256 times.
    EXPECT_TRUE(!other || *other != R"({"a":1})");
}

// One scripted keychain and what must come of it. The four optional values go straight into the
// FakeSecretStore, where an empty one means that the map decides.
struct KeychainCase {
    const char* name;
    std::optional<int> find_status;
    std::optional<std::string> find_data;
    std::optional<int> add_status;
    std::optional<int> update_status;
    bool has_item;
    // Expected: the password ("" = a new one), or the failure text.
    std::expected<std::string, std::string> result;
    // Both are 0 when the lookup is refused: only "not found" may lead to a new password, as a new
    // one would not open what the existing one sealed.
    int adds, updates;
    // A line that must appear exactly once; null makes no claim about the log.
    const char* log;
};

TEST(KeychainPassword, FollowsTheKeychainsAnswers) {
    const std::string denied = "The user name or passphrase you entered is not correct.";
    const KeychainCase cases[] = {
        {"found", {}, {}, {}, {}, true, "stored-pw", 0, 0, nullptr},
        {"not found: created", {}, {}, {}, {}, false, "", 1, 0, nullptr},
        {"created, duplicate, updated", {}, {}, kStatusDuplicateItem, {}, false, "", 1, 1, nullptr},
        {"add refused",
         {},
         {},
         -25293,
         {},
         false,
         std::unexpected(denied),
         1,
         0,
         "[MicrosoftAuth] Keychain add failed: The user name or passphrase you entered is not "
         "correct."},
        {"update refused",
         {},
         {},
         kStatusDuplicateItem,
         -4,
         false,
         std::unexpected(std::string("error code -4")),
         1,
         1,
         "[MicrosoftAuth] Keychain add failed: error code -4"},
        {"lookup refused",
         -25293,
         {},
         {},
         {},
         true,
         std::unexpected(denied),
         0,
         0,
         "[MicrosoftAuth] Keychain lookup failed: The user name or passphrase you entered is not "
         "correct. (-25293)"},
        {"search without data",
         kStatusSuccess,
         {},
         {},
         {},
         true,
         std::unexpected(std::string("Keychain: unexpected search result")),
         0,
         0,
         nullptr},
        {"data not Base64",
         kStatusSuccess,
         std::string("\xff\x00raw", 5),
         {},
         {},
         true,
         std::string("\xff\x00raw", 5),
         0,
         0,
         nullptr},
    };
    for (const auto& c : cases) {
        // The log capture is shared by the whole process, so lines from earlier rows would
        // otherwise add to the count.
        zm_test::LogCapture::instance().clear();
        auto store = c.has_item ? FakeSecretStore::holding("stored-pw")
                                : std::make_shared<FakeSecretStore>();
        store->find_status = c.find_status;
        store->find_data = c.find_data;
        store->add_status = c.add_status;
        store->update_status = c.update_status;
        auto password = keychain_password(*store);
        // A new password is not known beforehand, so its form is checked, and that the store holds
        // the same value that was returned.
        if (c.result && c.result->empty()) {
            ASSERT_TRUE(password) << c.name;
            // 16 bytes in Base64 take 24 characters, the last two being padding.
            EXPECT_EQ(password->size(), 24u) << c.name;
            EXPECT_EQ(password->substr(22), "==") << c.name;
            EXPECT_EQ(store->items.at("Zelmora Launcher Safe Storage"), *password) << c.name;
            EXPECT_EQ(store->last_account, "Zelmora Launcher Key") << c.name;
        } else {
            EXPECT_EQ(password, c.result) << c.name;
        }
        EXPECT_EQ(store->finds, 1) << c.name;
        EXPECT_EQ(store->adds, c.adds) << c.name;
        EXPECT_EQ(store->updates, c.updates) << c.name;
        if (c.log != nullptr) {
            EXPECT_EQ(zm_test::LogCapture::instance().wait_for(c.log).size(), 1u) << c.name;
        }
    }
}

// The failure is cached just like a password would be: 8 threads with 20 calls each, plus the two
// calls after them, make one lookup and one log line. Otherwise each use could ask the keychain
// again.
TEST(SafeStorageCache, AsksTheKeychainOnceWhateverTheOutcome) {
    zm_test::LogCapture::instance().clear();
    auto store = std::make_shared<FakeSecretStore>();
    store->find_status = -25293;
    SafeStorage sealing(store, kSalt, kIv);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 20; ++k) EXPECT_FALSE(sealing.cached_password());
        });
    }
    // The counter is read without the mutex further down, which is sound only once the threads
    // have ended.
    for (auto& t : threads) t.join();
    EXPECT_FALSE(sealing.encrypt_v10("x"));
    // With a password this blob would give kDecryptFailed, so the keychain's text shows that the
    // missing password is reported first.
    EXPECT_EQ(
        sealing.decrypt_v10("v10"),
        std::unexpected(std::string("The user name or passphrase you entered is not correct.")));
    EXPECT_EQ(store->finds, 1);
    EXPECT_EQ(zm_test::LogCapture::instance().wait_for("Keychain lookup failed").size(), 1u);
}

#ifndef __APPLE__
TEST(FileSecretStore, KeepsThePasswordInAPrivateDirectoryAcrossRuns) {
    zm_test::TempDir dir;
    const auto keyring = dir / "keyring";
    // Each call makes a store of its own that is gone when the statement ends, so the second call
    // below can find the password only on disk.
    auto first = keychain_password(*system_secret_store(keyring));
    ASSERT_TRUE(first) << first.error();
    struct stat info {};
    ASSERT_EQ(::stat(keyring.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((keyring / "Zelmora Launcher Safe Storage").c_str(), &info), 0);
    // The file holds the password itself, so only its owner may read it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(keychain_password(*system_secret_store(keyring)), first);
}
#endif

}  // namespace
}  // namespace zm_auth::safe_storage
