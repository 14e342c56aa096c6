#pragma once

// The Play road's test bed: the real core against the test peer serving the
// demo build, the signed start command and server lists, with the stand-in game.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core_with_server.h"
#include "zm_test/demo/build.h"
#include "zm_test/signer.h"
#include "zm_test/standin.h"

namespace zm_core::testing {

inline constexpr auto kLaunchWait = std::chrono::seconds(120);  // a full sync under ASan on 2 cores
// The only address the peer's server list offers; tests look for it in the game's arguments and in
// the cached choice.
inline constexpr const char* kChosenServer = "127.0.0.1:25599";

// Generated on first use and shared by all tests in the process, so it is handed out as const.
inline const zm_test::demo::DemoBuild& demo() {
    static const auto build = [] {
        zm_test::demo::BuildOptions options;
        options.asset_entries = 300;
        return zm_test::demo::DemoBuild::generate(options).value();
    }();
    return build;
}

// The ${...} parts are plain text here and are filled in at launch, while the jar path is already
// final. Tests compare the saved template with this exact string.
inline std::string start_template() {
    return "java -cp ${classpath}:" + zm_test::standin::game_jar().string() +
           " StandInGame --username ${auth_player_name} --uuid ${auth_uuid}"
           " --accessToken ${auth_access_token} --gameDir ${game_directory}"
           " --quickPlayMultiplayer ${quickPlayMultiplayer}";
}

inline std::string signed_start_command() {
    nlohmann::ordered_json document = {{"linux", start_template()}, {"osx", start_template()}};
    // Signing has to come before dump(), as it works on the document itself.
    zm_test::Signer().sign_json(document);
    return document.dump();
}

inline std::string signed_server_list(const std::string& region, const std::string& ip) {
    zm_security::ServersResponse list;
    list.region = region;
    list.servers.push_back({std::string("Main"), ip, false});
    // Signing fills in list.signature, which is read below. The body is then built from the same
    // signed list, so the two cannot differ.
    EXPECT_TRUE(zm_test::Signer().sign_server_list(list).has_value());
    nlohmann::ordered_json servers = nlohmann::ordered_json::array();
    for (const auto& entry : list.servers) {
        servers.push_back(
            {{"name", *entry.name}, {"ip", *entry.ip}, {"resourcePackPrompt", false}});
    }
    return nlohmann::ordered_json{
        {"servers", servers}, {"region", *list.region}, {"signature", *list.signature}}
        .dump();
}

class Play : public testing::CoreWithServer {
  protected:
    void SetUp() override {
        zm_test::LogCapture::instance().clear();
        demo().serve(server_);
        server_.add_json(kApiHost, "/meta/launcher-version", R"({"version":"2.0.0"})");
        server_.add_json(kApiHost, "/meta/start", signed_start_command());
        // Only requests ending in region=ru get a list; other regions answer 500, so a launch has
        // to cope with a partly failing server lookup.
        server_.add_handler(kApiHost, "/api/servers", [](const zm_test::RequestRecord& r) {
            if (r.target.ends_with("region=ru")) {
                return zm_test::Response{200, signed_server_list("ru", kChosenServer), {}};
            }
            return zm_test::Response{500, "down", {}};
        });
        config_ = testing::test_core_config(home_.path(), {server_.connect_to()});
        CoreSeams seams;
        // Far longer than a test runs, so this delay does not pass during one.
        seams.game.monitor.hide_after = std::chrono::hours(1);
        seams.game.java_lookup = [] { return zm_game::java::JavaLookup{}; };
        seams.game.relaunch_program = [] {
            return std::expected<std::filesystem::path, std::string>(
                std::filesystem::path("/bin/true"));
        };
        // Must come before start_core, which takes the seams over. The fixture is fully built by
        // now, so the override of a derived class is the one that runs.
        adjust(seams);
        start_core(config_, std::move(seams));
        // The sync has no Java stage yet: the launch runs the planted wrapper.
        zm_test::standin::plant_java(data_dir() / "java" / "bin" / "java",
                                     zm_test::standin::FakeJava::Wrapper21);
        std::filesystem::create_directories(game_dir());
        std::filesystem::create_directories(config_.dirs.launcher_dir);
        // With "wait" the game runs until it is told to stop. The file goes into the game folder,
        // which therefore has to be created first.
        zm_test::standin::set_control(game_dir(), "wait");
    }

    // The game is stopped and waited for while the core still exists, because the wait asks the
    // core whether it is running.
    void TearDown() override {
        zm_test::standin::stop(game_dir());
        wait_until_stopped();
        stop_core();
    }

    // What a variant of the road changes in the core's seams.
    virtual void adjust(CoreSeams&) {}

    std::filesystem::path data_dir() const { return config_.dirs.data_dir; }
    std::filesystem::path game_dir() const { return config_.dirs.game_dir; }

    // Returns once the launch has succeeded or failed, not when the game ends.
    CommandResult play(const std::string& name = "Steve") {
        LaunchRequest request;
        request.username = name;
        request.ram = 512;
        request.auto_connect = true;
        return wait_future(core_->launch_game(request), kLaunchWait);
    }

    std::vector<std::string> recorded_args() {
        const auto text = zm_test::standin::wait_for_record(game_dir());
        EXPECT_FALSE(text.empty());
        // Parsing empty text would throw. With an empty list the checks that follow fail with
        // "<missing>" instead.
        if (text.empty()) return {};
        return nlohmann::json::parse(text)["args"].get<std::vector<std::string>>();
    }

    static std::string arg_after(const std::vector<std::string>& args, const std::string& flag) {
        // Writing i + 1 < size() keeps an empty list from wrapping below zero, and a flag in last
        // place counts as missing because no value follows it.
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == flag) return args[i + 1];
        }
        return "<missing>";
    }

    // Gives up silently at the deadline, so a caller that depends on the game being gone must
    // check for itself, as end_game() does.
    void wait_until_stopped() {
        const auto deadline = std::chrono::steady_clock::now() + kLaunchWait;
        while (core_ && core_->game()->is_game_running() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void end_game() {
        zm_test::standin::stop(game_dir());
        wait_until_stopped();
        ASSERT_FALSE(core_->game()->is_game_running());
        // A leftover stop file would end the next game, and a leftover record would be read as
        // that game's arguments.
        std::filesystem::remove(game_dir() / "standin-stop");
        std::filesystem::remove(game_dir() / "standin-record.json");
    }

    std::vector<event::LaunchProgress> progress_reports() {
        std::vector<event::LaunchProgress> found;
        // Draining empties the event queue: events of other kinds are lost, and the next call sees
        // only newer reports.
        for (auto& e : drain()) {
            if (auto* p = std::get_if<event::LaunchProgress>(&e)) found.push_back(*p);
        }
        return found;
    }

    CoreConfig config_;
};

}  // namespace zm_core::testing
