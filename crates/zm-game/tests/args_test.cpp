/*
 * Checks how launch inputs become the game's command line. Address checks, template preparation
 * and reading the version record are tested on their own first. The fixture tests then follow the
 * whole path: prepare_command gathers the values, template_tokens substitutes and splits, and
 * build_argument_list puts the launcher's options in front. Each fixture test adjusts `inputs_`
 * before it runs that path again.
 */
#include "zm_game/args.h"

#include <gtest/gtest.h>

#include "uuid.h"
#include "zm_game/jvm.h"
#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace zm_game::args;

TEST(ServerAddress, Validity) {
    // The edges are a host of 253 characters and a port of one to five digits. The port is judged
    // by its length, not its value: 99999 passes and 123456 does not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"mc-1:25565", true},
        {"10.0.0.1", true},
        {"a", true},
        {"mc-1:1", true},
        {"mc-1:99999", true},
        {"mc-1:", false},
        {"mc-1:123456", false},
        {"[::1]:25565", false},
        {"bad_host", false},
        {":25565", false},
        {"mc:25a", false},
        {"mc:1:2", false},
        {std::string(253, 'a'), true},
        {std::string(254, 'a'), false},
        {"хост", false},
    };
    for (const auto& [address, valid] : cases) {
        EXPECT_EQ(is_valid_server_address(address), valid) << address;
    }
}

TEST(TemplatePreparation, QuickPlayOptionsAndServer) {
    const std::string full =
        "--quickPlayPath ${quickPlayPath} --quickPlaySingleplayer ${quickPlaySingleplayer} "
        "--quickPlayRealms ${quickPlayRealms} --quickPlayMultiplayer ${quickPlayMultiplayer} --x";
    struct Case {
        bool auto_connect;
        std::string address;
        std::string text;
        std::string server;
    };
    // Removing an option leaves the spaces around it. Three removed options leave three spaces
    // before the multiplayer option; when that goes too, four remain before --x. With auto-connect
    // on, an empty address keeps the option and uses the default server, while an invalid one
    // removes the option as well. With it off the option goes in either case, but a valid address
    // is still returned as the server.
    const std::vector<Case> cases = {
        {true, "mc-1:25565", "   --quickPlayMultiplayer ${quickPlayMultiplayer} --x", "mc-1:25565"},
        {true, "", "   --quickPlayMultiplayer ${quickPlayMultiplayer} --x", "default.test"},
        {true, "bad_host", "    --x", "default.test"},
        {false, "mc-1", "    --x", "mc-1"},
        {false, "bad_host", "    --x", "default.test"},
    };
    for (const auto& c : cases) {
        const auto prepared = prepare_template(full, c.auto_connect, c.address, "default.test");
        EXPECT_EQ(prepared.text, c.text) << c.address;
        EXPECT_EQ(prepared.quick_play_server, c.server) << c.address;
    }
}

TEST(VersionRecord, MembersAndFallbacks) {
    auto& log = zm_test::LogCapture::instance();
    zm_test::TempDir dir;
    fs::create_directories(dir / "client");
    const auto record = dir / "client" / "version.json";

    // A missing file is no error for the caller: the members stay empty and one log line names the
    // path.
    EXPECT_FALSE(read_version_info(dir.path()).id.has_value());
    EXPECT_EQ(log.wait_for("version.json not found at: " + record.string()).size(), 1u);

    // Not JSON, and JSON text that is not valid UTF-8.
    zm_test::write_file(record, "{nope");
    EXPECT_FALSE(read_version_info(dir.path()).jar.has_value());
    zm_test::write_file(record, "{\"id\":\"\xFF\"}");
    EXPECT_FALSE(read_version_info(dir.path()).id.has_value());
    // Both broken files must be reported, so this waits for two lines; the second text is
    // well-formed JSON apart from the byte 0xFF.
    EXPECT_EQ(log.wait_for("Failed to parse version.json", 2).size(), 2u);

    // A leading byte order mark is accepted. The empty "jar" and the numeric "assets" both count
    // as missing, while "id" comes back with its escapes resolved.
    zm_test::write_file(record,
                        "\xEF\xBB\xBF{\"id\":\"1.21 \\\"q\\\"\",\"jar\":\"\",\"assets\":5}");
    const auto info = read_version_info(dir.path());
    EXPECT_EQ(info.id, "1.21 \"q\"");
    EXPECT_FALSE(info.jar.has_value());
    EXPECT_FALSE(info.assets.has_value());
    EXPECT_EQ(log.wait_for("ID: Some(\"1.21 \\\"q\\\"\"), JAR: None, Assets: None").size(), 1u);
}

// Builds a small data folder with one library, the client jar and a version record, plus inputs
// that prepare_command accepts. Tests change single inputs or files to reach the case they need.
class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(data_ / "libraries" / "net");
        fs::create_directories(data_ / "client");
        zm_test::write_file(data_ / "libraries" / "net" / "fabric-loader-0.16.jar", "x");
        zm_test::write_file(data_ / "client" / "client.jar", "x");
        zm_test::write_file(data_ / "client" / "version.json",
                            R"({"id":"fabric-1.21","assets":"17"})");
        inputs_.template_text =
            "java -cp ${classpath} net.Main --username ${auth_player_name} --version "
            "${version_name} --gameDir ${game_directory} --assetIndex ${assets_index_name} "
            "--uuid ${auth_uuid} --accessToken ${auth_access_token} --userType ${user_type} "
            "--quickPlayMultiplayer ${quickPlayMultiplayer}";
        inputs_.username = "Steve";
        inputs_.auto_connect = true;
        inputs_.server_address = "mc.test:25565";
        inputs_.default_server_address = "default.test";
        inputs_.data_dir = data_.path();
        // The space in the folder name makes the tests that use the default template check quoting
        // too: the path must come out as one token.
        inputs_.game_dir = game_.path() / "my game";
    }

    // Runs preparation and tokenizing as one step. EXPECT is used because ASSERT can only return
    // from a void function; the error() calls in the messages run only when a check fails.
    std::vector<std::string> tokens() {
        auto command = prepare_command(inputs_);
        EXPECT_TRUE(command.has_value()) << command.error().display();
        auto list = template_tokens(*command);
        EXPECT_TRUE(list.has_value()) << list.error().display();
        return list.value_or(std::vector<std::string>{});
    }

    zm_test::TempDir data_;
    zm_test::TempDir game_;
    CommandInputs inputs_;
};

TEST_F(CommandLine, OfflineAndSignedInIdentities) {
    const std::string classpath = (data_ / "libraries/net/fabric-loader-0.16.jar").string() + ":" +
                                  (data_ / "client/client.jar").string();
    // Only the identity fields vary; the rest is fixed by SetUp. The leading "java" of the
    // template is absent because it must have been stripped.
    auto expected = [&](const std::string& uuid, const std::string& token,
                        const std::string& type) {
        return std::vector<std::string>{"-cp",
                                        classpath,
                                        "net.Main",
                                        "--username",
                                        "Steve",
                                        "--version",
                                        "fabric-1.21",
                                        "--gameDir",
                                        inputs_.game_dir.string(),
                                        "--assetIndex",
                                        "17",
                                        "--uuid",
                                        uuid,
                                        "--accessToken",
                                        token,
                                        "--userType",
                                        type,
                                        "--quickPlayMultiplayer",
                                        "mc.test:25565"};
    };
    using zm_game::uuid::offline_uuid;
    // Without a session the id is derived from the name with the offline prefix, the token is "0"
    // and the type "legacy".
    EXPECT_EQ(tokens(), expected(offline_uuid("OfflinePlayer:", "Steve"), "0", "legacy"));

    // A session without an id derives one from the same name but with the other prefix, so the two
    // ids differ.
    inputs_.session = zm_game::LaunchSession{"AT", std::nullopt};
    EXPECT_EQ(tokens(), expected(offline_uuid("MicrosoftPlayer:", "Steve"), "AT", "msa"));

    // An id that the session brings is passed on exactly as it is, without being brought into the
    // 8-4-4-4-12 form.
    inputs_.session = zm_game::LaunchSession{"AT", "0123abcd"};
    EXPECT_EQ(tokens(), expected("0123abcd", "AT", "msa"));
}

TEST_F(CommandLine, FullArgumentListStartsWithTheLaunchersOptions) {
    inputs_.template_text = "-Xss2M -cp ${classpath} net.Main --accessToken ${auth_access_token}";
    inputs_.session = zm_game::LaunchSession{"AT.value", std::nullopt};
    const auto arguments = build_argument_list(std::nullopt, 2048, "LT", tokens());
    // Six options come first, then the two memory options and the launch token, then the six
    // template tokens: -Xss2M, -cp, the classpath, net.Main, --accessToken and its value. ASSERT,
    // because the lines below index into the list.
    ASSERT_EQ(arguments.size(), 6u + 3u + 6u);
    EXPECT_EQ(arguments[6], "-Xms512M");
    EXPECT_EQ(arguments[7], "-Xmx2048M");
    EXPECT_EQ(arguments[8], "-Dzelmora.launchToken=LT");
    EXPECT_EQ(arguments[9], "-Xss2M");
    // The values to hide are passed in; the option names must stay readable next to the stars.
    const auto masked = mask_for_log(arguments, {"AT.value", "LT"});
    EXPECT_EQ(masked.find("AT.value"), std::string::npos);
    EXPECT_NE(masked.find("--accessToken ***"), std::string::npos);
    EXPECT_NE(masked.find("-Dzelmora.launchToken=***"), std::string::npos);
}

TEST_F(CommandLine, FailuresInTheirOrder) {
    using zm_game::GameError;
    // Holds two faults at once, a refused option and an unknown name, so the reported error shows
    // which check runs first. Preparation still succeeds, as both checks belong to
    // template_tokens.
    inputs_.template_text = "-javaagent:x.jar ${unknown}";
    auto command = prepare_command(inputs_);
    ASSERT_TRUE(command.has_value());
    // Substitution runs before the deny-list.
    EXPECT_TRUE(std::holds_alternative<GameError::MissingPlaceholder>(
        template_tokens(*command).error().reason));

    inputs_.template_text = "-javaagent:x.jar ${classpath}";
    EXPECT_TRUE(std::holds_alternative<GameError::DangerousJvmArg>(
        template_tokens(prepare_command(inputs_).value()).error().reason));

    // The classpath is built during preparation, so a missing client jar already fails there.
    fs::remove(data_ / "client" / "client.jar");
    EXPECT_TRUE(std::holds_alternative<GameError::ClientJarNotFound>(
        prepare_command(inputs_).error().reason));
}

TEST_F(CommandLine, ValuesWithSpacesAreNamedInMapOrder) {
    inputs_.username = "A B";
    const auto command = prepare_command(inputs_).value();
    // Only names are returned, in the order in which the map holds them. The game folder is listed
    // because SetUp gives it a space.
    EXPECT_EQ(log_values_with_spaces(command.values),
              (std::vector<std::string>{"auth_player_name", "game_directory"}));
    // The whole set of placeholders is counted, so adding or removing one means changing this
    // number.
    EXPECT_EQ(command.values.entries().size(), 21u);
}

}  // namespace
