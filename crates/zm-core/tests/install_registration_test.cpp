/*
 * Checks the task that finds or creates the install id and posts it to the API. The fixture starts
 * a Core in a temporary home, leads the API host to a local server and puts a shell script in the
 * place of ioreg, so the derived id is the same on every machine. A test prepares the .install_id
 * file and the server's reply, calls run(), which returns when the task is done, and then looks at
 * the file, the requests sent and the captured log.
 */
#include "install_registration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core.h"
#include "core_test_config.h"
#include "zm_rt/block_on.h"
#include "zm_test/fixture_server.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace zm_core::startup {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kHost = "launcher.zelmora.test";
constexpr const char* kPath = "/api/install";
// The stand-in ioreg reports the platform UUID "abc": its SHA-256 starts with these.
constexpr const char* kHardwareId = "hw-ba7816bf8f01cfea414140de5dae2223";

class InstallRegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The capture is one instance shared by the tests, so lines left by an earlier one would
        // be counted here.
        zm_test::LogCapture::instance().clear();
        CoreConfig config = testing::test_core_config(home_.path());
        // Has to be set before Core::start, which takes the configuration.
        config.connect_to = {server_.connect_to()};
        auto started = Core::start(config);
        ASSERT_TRUE(started) << started.error();
        core_ = *started;

        const fs::path ioreg = tools_dir_ / "ioreg";
        zm_test::write_file(ioreg, "#!/bin/sh\nprintf '    \"IOPlatformUUID\" = \"abc\"\\n'\n");
        // The script needs the execute bit, which owner_all includes, before it can be started as
        // a program.
        fs::permissions(ioreg, fs::perms::owner_all);
        server_.add_json(kHost, kPath, R"({"ok":true})");
    }

    void TearDown() override {
        core_->stop();
        core_.reset();
    }

    void run() {
        const zm_platform::ToolPaths tools("/bin/true", tools_dir_ / "ioreg");
        std::shared_ptr<const CoreState> state = core_->state();
        // State and tools are captured by value, so the task does not depend on the locals of this
        // method.
        auto done = zm_rt::block_on(core_->executor(),
                                    [state, tools] { return register_install_task(state, tools); });
        ASSERT_TRUE(done);
    }

    fs::path id_file() const { return core_->state()->dirs.launcher_dir / ".install_id"; }

    // A fresh home has no launcher folder yet, so it is created before the file is written.
    void store(const std::string& text) const {
        fs::create_directories(id_file().parent_path());
        zm_test::write_file(id_file(), text);
    }

    std::vector<zm_test::RequestRecord> requests() const { return server_.stats(kHost, kPath).log; }

    static std::string body_for(const std::string& id) { return R"({"installId":")" + id + "\"}"; }

    // Also used where no line is expected, hence the short limit of 300 ms.
    static std::vector<std::string> app_lines() {
        return zm_test::LogCapture::instance().wait_for("[App] ", 1, 300ms);
    }

    zm_test::TempDir home_;
    zm_test::TempDir tools_dir_;
    zm_test::FixtureServer server_;
    std::shared_ptr<Core> core_;
};

TEST_F(InstallRegistrationTest, MissingFileGetsTheHardwareIdStoredAndSent) {
    ASSERT_FALSE(fs::exists(id_file().parent_path())) << "the launcher folder is made too";
    run();
    EXPECT_EQ(zm_test::read_file(id_file()), kHardwareId);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, body_for(kHardwareId));
    auto& log = zm_test::LogCapture::instance();
    EXPECT_EQ(log.wait_for("] [INFO] [App] Generated hardware-based install id for stats").size(),
              1u);
    // The default reply {"ok":true} has no isNew member, and a missing one is logged as false.
    EXPECT_EQ(log.wait_for("] [INFO] [App] Install registered (new install: false)").size(), 1u);

    // The same machine derives the same identifier again.
    fs::remove(id_file());
    // With the file removed, the id can only come from the ioreg output again.
    run();
    EXPECT_EQ(zm_test::read_file(id_file()), kHardwareId);
    EXPECT_EQ(requests().back().body, body_for(kHardwareId));
}

TEST_F(InstallRegistrationTest, StoredIdIsTrimmedAndLeftAsItIs) {
    // U+3000 is the ideographic space, so trimming has to know Unicode white space and not just
    // ASCII. Only the sent id is trimmed; the file keeps its padding.
    const std::string stored = " \t\u3000My_Install-42\r\n";
    store(stored);
    server_.add_json(kHost, kPath, R"({"isNew":true,"other":[1]})");
    run();
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, body_for("My_Install-42"));
    EXPECT_EQ(zm_test::read_file(id_file()), stored);
    auto& log = zm_test::LogCapture::instance();
    EXPECT_EQ(log.wait_for("[App] Install registered (new install: true)").size(), 1u);
    EXPECT_TRUE(log.matching("Generated hardware-based").empty());
}

// A valid id has 8 to 64 characters out of ASCII letters, digits, "-" and "_". The rows miss this
// by length (7 and 65), by being blank, or by a forbidden character. The nine Cyrillic letters
// have a permitted length and fail on the character set alone. No new id is derived in these
// cases.
TEST_F(InstallRegistrationTest, MalformedStoredIdSendsNothingAndLogsNothing) {
    const std::string texts[] = {
        "abcdefg", std::string(65, 'a'), " \n\t ", "", "abcd.efgh", "abcd efgh", "абвгдежзи",
    };
    // SetUp clears the log before Core::start, so this drops whatever the start itself has logged
    // since.
    zm_test::LogCapture::instance().clear();
    for (const auto& text : texts) {
        store(text);
        run();
        EXPECT_EQ(zm_test::read_file(id_file()), text) << "a readable file is never rewritten";
    }
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(app_lines().empty());
    EXPECT_TRUE(is_valid_install_id(std::string(64, 'Z')));
    EXPECT_TRUE(is_valid_install_id("aZ09-_aZ"));
}

TEST_F(InstallRegistrationTest, FileThatIsNotUtf8IsReplaced) {
    // The literal is split because a hex escape takes every hex digit that follows: joined up,
    // \xfe would swallow the "def" of "defgh".
    store(
        "abc\xff\xfe"
        "defgh");
    // Unlike readable text that is malformed, bytes that don't decode count as no id, so a new one
    // is derived and written over them.
    run();
    EXPECT_EQ(zm_test::read_file(id_file()), kHardwareId);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].body, body_for(kHardwareId));
}

TEST_F(InstallRegistrationTest, UnwritableIdIsStillSentAndDerivedAgainNextTime) {
    // A directory at this path makes both reading and writing fail, without relying on
    // permissions.
    fs::create_directories(id_file());  // a folder in its place: neither read nor written
    run();
    run();
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, body_for(kHardwareId));
    EXPECT_EQ(sent[1].body, body_for(kHardwareId));
    // The "Generated" line belongs to an id that was stored; here it was only sent.
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("Generated hardware-based").empty());
}

TEST_F(InstallRegistrationTest, ApiFailuresAreOneDebugLine) {
    // A valid stored id keeps the "Generated" line out of the log, so the failure is the only
    // [App] line to count.
    store("install-0001");
    struct Case {
        std::string body;
        int status;
        std::string logged;
    };
    // Replies with status 200 that can't be decoded, among them one with a duplicate isNew and one
    // where it is a string, are logged as network errors. A bad status is logged with its number
    // and reason.
    const Case cases[] = {
        {"not json", 200, "] [DEBUG] [App] Install registration skipped: Network error: "},
        {R"({"isNew":true,"isNew":false})", 200,
         "] [DEBUG] [App] Install registration skipped: Network error: "},
        {R"({"isNew":"yes"})", 200,
         "] [DEBUG] [App] Install registration skipped: Network error: "},
        {"{}", 503,
         "] [DEBUG] [App] Install registration skipped: API request failed: 503 Service "
         "Unavailable"},
    };
    for (const auto& c : cases) {
        auto& log = zm_test::LogCapture::instance();
        log.clear();
        server_.add_json(kHost, kPath, c.body, c.status);
        run();
        EXPECT_EQ(log.wait_for(c.logged).size(), 1u) << c.body;
        EXPECT_EQ(app_lines().size(), 1u) << c.body;
    }
    // One request for each case: a failure, 503 included, is not retried within the run.
    EXPECT_EQ(requests().size(), std::size(cases));
}

// Null and a missing member both decode to nullopt, which stays distinct from an explicit false.
// The unknown member "x" is ignored.
TEST(InstallResponseTest, MembersAreOptionalAndNullMeansAbsent) {
    const std::pair<std::string, InstallResponse> cases[] = {
        {"{}", {}},
        {R"({"ok":true})", {true, std::nullopt}},
        {R"({"ok":null,"isNew":false,"x":{}})", {std::nullopt, false}},
    };
    for (const auto& [text, expected] : cases) {
        auto decoded = zm_net::api::decode_body<InstallResponse>(text, decode_install_response);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(decoded->ok, expected.ok) << text;
        EXPECT_EQ(decoded->is_new, expected.is_new) << text;
    }
}

}  // namespace
}  // namespace zm_core::startup
