// Play from end to end: the real core against the test peer serving the demo
// build, the signed start command and server lists, with the stand-in game.

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "play_fixture.h"
#include "servers/address.h"
#include "zm_auth/store.h"
#include "zm_test/auth_peer.h"
#include "zm_test/demo/build.h"
#include "zm_test/signer.h"
#include "zm_test/stand_in_browser.h"
#include "zm_test/standin.h"

namespace zm_core {
namespace {

namespace fs = std::filesystem;
namespace standin = zm_test::standin;
using testing::kApiHost;
using testing::kChosenServer;
using testing::kLaunchWait;
using testing::Play;
using testing::signed_server_list;
using testing::signed_start_command;
using testing::start_template;
using testing::wait_future;

// Three launches share one core and one data folder, so each starts from what the one before left
// on disk: first nothing, then a complete build, then the same build with the version route
// failing.
TEST_F(Play, OnlineIntoEmptyDirThenAgainUpToDateThenOffline) {
    auto& log = zm_test::LogCapture::instance();
    auto first = play("Steve");
    ASSERT_TRUE(first.has_value()) << first.error().message;

    auto args = recorded_args();
    EXPECT_EQ(arg_after(args, "--username"), "Steve");
    EXPECT_EQ(arg_after(args, "--quickPlayMultiplayer"), kChosenServer);
    EXPECT_NE(arg_after(args, "--uuid"), "<missing>");  // the offline identity
    // The template is saved with its placeholders unfilled, which lets a later launch use it for
    // another player.
    EXPECT_EQ(zm_paths::read_to_string(data_dir() / ".start_command").value_or(""),
              start_template());
    for (const char* phase : {"preflight", "start-command", "auth+token", "server-select wait",
                              "spawn", "total (to spawn)"}) {
        EXPECT_EQ(log.wait_for(std::string("[Perf] launch ") + phase).size(), 1u) << phase;
    }
    EXPECT_FALSE(log.wait_for("[Security] Start command signature verified").empty());
    // The chosen address is also written to the launcher folder, not only passed to the game.
    EXPECT_EQ(servers::read_cached_server_ip(config_.dirs.launcher_dir), kChosenServer);

    // While the game runs a second Play is refused.
    auto refused = play("Steve");
    // The first game is still running because its control is set to "wait". It has to be ended
    // before the next launch can succeed.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display, "Игра уже запущена");

    end_game();
    // One file of the build serves as the probe: if its request count is the same after the second
    // launch, that launch did not fetch it again.
    const int client_downloads = server_.stats("*", testing::demo().files().front().path).requests;
    ASSERT_TRUE(play("Alex").has_value());
    EXPECT_EQ(arg_after(recorded_args(), "--username"), "Alex");
    EXPECT_EQ(server_.stats("*", testing::demo().files().front().path).requests, client_downloads);
    // The log is not cleared between the launches, so the second one brings the total to two.
    EXPECT_EQ(log.wait_for("[Perf] launch total (to spawn)", 2).size(), 2u);

    // Without the launcher API the saved template starts the game.
    end_game();
    // Only this route starts to fail; the start command and server routes keep answering. The
    // failed version check is thus what puts the launch into offline mode.
    server_.add_json(kApiHost, "/meta/launcher-version", "{}", 503);
    core_->reconnect()->clear_last_server_contact();
    auto offline = play("Steve");
    ASSERT_TRUE(offline.has_value()) << offline.error().message;
    EXPECT_EQ(arg_after(recorded_args(), "--quickPlayMultiplayer"), kChosenServer);
    EXPECT_FALSE(log.wait_for("[IPC] Game started successfully in offline mode").empty());
    EXPECT_FALSE(log.wait_for("offline mode: true").empty());
}

TEST_F(Play, OfflineNeedsClientFilesAndSavedTemplate) {
    server_.add_json(kApiHost, "/meta/launcher-version", "{}", 503);
    const std::string no_files =
        "Не удалось подключиться к серверу. Чтобы скачать файлы игры, нужен хотя бы один "
        "запуск с интернет-соединением.";
    struct Case {
        const char* name;
        bool client_files;
        std::optional<std::string> saved;
        bool warns_empty;
    };
    // Each row breaks one condition: the first has a template but no client files, the other two
    // have the files but no usable template. A template holding only a newline counts as blank and
    // is the one row that logs a warning.
    const Case cases[] = {
        {"no client files", false, start_template(), false},
        {"no saved template", true, std::nullopt, false},
        {"blank saved template", true, std::string("\n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zm_test::LogCapture::instance().clear();
        // All rows run against the same core and folder, so each starts by removing what the
        // previous one planted. Removing something that does not exist is no error here.
        fs::remove_all(data_dir() / "client");
        fs::remove(data_dir() / ".start_command");
        if (c.client_files) standin::plant_game(data_dir());
        if (c.saved) standin::write_text(data_dir() / ".start_command", *c.saved);
        // Throws away events from before this launch, so that the reports read below belong to it
        // alone.
        drain();
        auto result = play();
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().kind.is(CommandErrorCode::Network));
        EXPECT_EQ(result.error().display, no_files);
        auto& log = zm_test::LogCapture::instance();
        if (c.warns_empty) {
            EXPECT_EQ(log.wait_for(".start_command is empty").size(), 1u);
        } else {
            // The launch has already returned its error here, so the check for absence looks at a
            // log that covers the whole attempt.
            EXPECT_TRUE(log.matching(".start_command is empty").empty());
        }
        auto reports = progress_reports();
        ASSERT_FALSE(reports.empty());
        // The failure must be the last report and carry the same text as the returned error, so
        // progress and result agree.
        EXPECT_EQ(reports.back().phase, LaunchPhase::Failed);
        EXPECT_EQ(reports.back().detail, no_files);
    }
}

// The same road with every step after the other, as ZM_SYNC_SERIAL=1 asks: the
// Java detection, then the server choice, then the sync, then the start command.
// Each peer answer notes how far the others had got when it was asked.
class SerialPlay : public Play {
  protected:
    void SetUp() override {
        // The base class registers its routes and starts the core first; the handlers below then
        // take over two of those routes. No launch has begun yet, so they see every request of the
        // one under test.
        Play::SetUp();
        server_.add_handler(kApiHost, "/meta/manifest", [this](const zm_test::RequestRecord&) {
            std::lock_guard lock(mutex_);
            // Only the first manifest request counts, as a later one would show a state further
            // along in the launch.
            if (!at_manifest_) {
                at_manifest_ = Snapshot{api_requests("/meta/start"),
                                        servers::read_cached_server_ip(config_.dirs.launcher_dir)};
            }
            return zm_test::Response{
                200, testing::demo().documents().manifest, {{"Content-Type", "application/json"}}};
        });
        server_.add_handler(kApiHost, "/meta/start", [this](const zm_test::RequestRecord&) {
            std::lock_guard lock(mutex_);
            // Counted before the answer goes out, so it shows what the sync had finished by the
            // time the command was asked for. A repeated request would overwrite the number.
            missing_at_start_command_ = missing_files();
            return zm_test::Response{200, signed_start_command(), {}};
        });
    }

    // Called from within Play::SetUp, before the core starts and before the handlers above are in
    // place.
    void adjust(CoreSeams& seams) override {
        seams.game.serial_launch = true;
        seams.game.java_lookup = [this] {
            std::lock_guard lock(mutex_);
            // Keeps the count from the first lookup, since a second lookup could come after the
            // manifest request.
            if (!manifests_at_java_) manifests_at_java_ = api_requests("/meta/manifest");
            return zm_game::java::JavaLookup{};
        };
    }

    // Files of the synced build not on disk yet.
    std::size_t missing_files() const {
        zm_test::demo::TreeLayout layout;
        // The expected tree is keyed by paths relative to the data folder, so the game folder has
        // to be given in that form: /d/data/game below /d/data becomes "game".
        layout.game_dir = game_dir().lexically_relative(data_dir()).generic_string();
        // The sync does not bring Java, so its files would stay missing and the count could never
        // reach zero.
        layout.java = false;
        std::size_t missing = 0;
        for (const auto& [path, file] : testing::demo().expected_tree(layout)) {
            // Looks at existence only; the contents are not compared.
            if (!fs::exists(data_dir() / path)) ++missing;
        }
        return missing;
    }

    // The state at the moment the manifest was first asked for: how many start command requests
    // had come in, and which server, if any, was already cached.
    struct Snapshot {
        int start_command_requests;
        std::optional<std::string> cached_server;
    };
    // Guards the three records below, which the peer's handlers and the Java lookup write during
    // the launch and the test body reads after it.
    std::mutex mutex_;
    // An unset value means the callback never ran. That differs from zero, so a step that was
    // skipped fails the comparison instead of passing as "none yet".
    std::optional<int> manifests_at_java_;
    std::optional<Snapshot> at_manifest_;
    std::optional<std::size_t> missing_at_start_command_;
};

TEST_F(SerialPlay, RunsEachStepAfterTheOther) {
    auto result = play("Steve");
    ASSERT_TRUE(result.has_value()) << result.error().message;
    auto args = recorded_args();
    EXPECT_EQ(arg_after(args, "--username"), "Steve");
    EXPECT_EQ(arg_after(args, "--quickPlayMultiplayer"), kChosenServer);
    EXPECT_EQ(zm_paths::read_to_string(data_dir() / ".start_command").value_or(""),
              start_template());
    auto& log = zm_test::LogCapture::instance();
    for (const char* phase : {"preflight", "start-command", "auth+token", "server-select wait",
                              "spawn", "total (to spawn)"}) {
        EXPECT_EQ(log.wait_for(std::string("[Perf] launch ") + phase).size(), 1u) << phase;
    }

    std::lock_guard lock(mutex_);
    // Together the checks fix the order. No manifest request at the Java lookup puts Java before
    // the sync. A cached server and no start command request at the manifest put the server choice
    // before the sync. No missing files at the start command put it after the sync.
    EXPECT_EQ(manifests_at_java_, 0);
    ASSERT_TRUE(at_manifest_.has_value());
    EXPECT_EQ(at_manifest_->start_command_requests, 0);
    EXPECT_EQ(at_manifest_->cached_server, kChosenServer);
    EXPECT_EQ(missing_at_start_command_, 0u);
}

// A player signed in with a Microsoft account plays with his own name and UUID
// and the launch token the launcher API hands out for them.
TEST_F(Play, SignedInPlayerCarriesHisIdentityAndLaunchToken) {
    // The peer and the browser must both exist before the sign-in starts, since it goes through
    // them.
    zm_test::AuthPeer peer(server_, testing::test_deployment().microsoft_auth);
    zm_test::StandInBrowser browser(home_.path(), server_);
    auto signed_in = wait_future(core_->sign_in_microsoft());
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message;
    // The dot, underscore and dashes have to reach the game unchanged.
    constexpr const char* kToken = "LT-9f2c.a_b-41";
    server_.add_json(kApiHost, "/api/launch-token",
                     std::string(R"({"token":")") + kToken + R"(","ttlMs":600000})");

    auto result = play("Alex");
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto record = nlohmann::json::parse(standin::wait_for_record(game_dir()));
    const auto args = record["args"].get<std::vector<std::string>>();
    // The token is recorded apart from the arguments, so it is checked on the record itself and
    // not with arg_after().
    EXPECT_EQ(record["launchToken"], kToken);
    EXPECT_EQ(arg_after(args, "--username"), "Alex");
    EXPECT_EQ(arg_after(args, "--uuid"), "0f1e2d3c");
    EXPECT_EQ(arg_after(args, "--accessToken"), "MC-ACCESS-1");

    const auto requests = server_.stats(kApiHost, "/api/launch-token").log;
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"uuid":"0f1e2d3c","username":"Alex"})");
    // The launcher API is told the name and UUID only; no access token goes along in this header.
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(peer.problems(), std::vector<std::string>{});

    auto& log = zm_test::LogCapture::instance();
    // Waiting for the line that closes the launch first means the search for secrets covers the
    // log up to the spawn; searching earlier could miss a later line.
    ASSERT_EQ(log.wait_for("[Perf] launch total (to spawn)").size(), 1u);
    for (const auto& secret : peer.secrets()) {
        EXPECT_EQ(log.matching(secret), std::vector<std::string>{}) << secret;
    }
}

// The game services renamed the player since he signed in as Alex: his entry
// stays under Alex (a refresh keeps the key) while its profile says Steve.
// The account goes by the stored name, so Play finds his tokens and logout
// removes him.
TEST_F(Play, ARenamedProfilePlaysAndSignsOutUnderItsStoredName) {
    const auto& auth = core_->auth();
    const auto entry = zm_auth::Json::parse(
        R"({"minecraftAccessToken":"MC-RENAMED-1","expiresAt":null,)"
        R"("profile":{"id":"0f1e2d3c","name":"Steve","skins":[],"capes":[]}})");
    // Writes the entry straight into the core's own store, so no sign-in is needed. The key Alex
    // and the profile name Steve differ on purpose: every later step shows which of the two it
    // used.
    ASSERT_TRUE(
        zm_auth::store::write_auth_store(auth->store_path, {{"Alex", entry}}, *auth->safe_storage));
    constexpr const char* kToken = "LT-renamed";
    server_.add_json(kApiHost, "/api/launch-token",
                     std::string(R"({"token":")") + kToken + R"(","ttlMs":600000})");

    auto account = wait_future(core_->current_account());
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->name, "Alex");
    EXPECT_EQ(account->profile.name, "Steve");

    // Launches under the stored name, as reported by the account. The access token checked below
    // exists only in the entry written above, so seeing it proves that the entry was found by its
    // key.
    auto result = play(account->name);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto record = nlohmann::json::parse(standin::wait_for_record(game_dir()));
    const auto args = record["args"].get<std::vector<std::string>>();
    EXPECT_EQ(record["launchToken"], kToken);
    EXPECT_EQ(arg_after(args, "--uuid"), "0f1e2d3c");
    EXPECT_EQ(arg_after(args, "--accessToken"), "MC-RENAMED-1");
    const auto requests = server_.stats(kApiHost, "/api/launch-token").log;
    ASSERT_EQ(requests.size(), 1u);
    // The launcher API also gets the stored name, paired with the UUID from the profile.
    EXPECT_EQ(requests[0].body, R"({"uuid":"0f1e2d3c","username":"Alex"})");

    wait_future(core_->logout(account->name));
    EXPECT_EQ(wait_future(core_->current_account()), std::nullopt);
    // The store held a single entry, so an empty store shows that logout removed the one filed
    // under Alex and not merely the current account in memory.
    EXPECT_TRUE(zm_auth::store::read_auth_store(auth->store_path, *auth->safe_storage).empty());
}

}  // namespace
}  // namespace zm_core
