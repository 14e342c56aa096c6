// The online preparation's start command and the launch token: the signed
// document's checks, the saved copy, the token request, and the failures a
// Play request reports through the real core.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_with_server.h"
#include "launch/launch_token.h"
#include "launch/start_command.h"
#include "zm_rt/block_on.h"
#include "zm_test/demo/build.h"
#include "zm_test/signer.h"

namespace zm_core {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::kApiHost;
using testing::wait_future;

// Member name that the template choice should prefer on the machine running the tests: "osx" on
// Apple builds and "linux" on all others.
const char* kThisSystem =
#ifdef __APPLE__
    "osx";
#else
    "linux";
#endif

// Takes the document by value, so sign_json changes a private copy and the caller gets the signed
// one back. An edit made after this call leaves a signature that covers the old content, which is
// how the altered documents below are built.
Json signed_doc(Json document) {
    zm_test::Signer().sign_json(document);
    return document;
}

// Runs verified_template over one table of documents with a single key, and checks both the
// player's text and the error kind of each refusal.
TEST(StartCommand, SignatureAndTemplateChoice) {
    const auto key = zm_test::Signer().signing_key();
    // Signed while "linux" was "a", then changed to "b" without signing again. A signature is
    // present but no longer matches, so the invalid text is expected and not the unsigned one.
    Json tampered = signed_doc({{"linux", "a"}, {"osx", "a"}});
    tampered["linux"] = "b";
    const std::string unsigned_text = "Команда запуска не подписана";
    const std::string invalid_text = "Недействительная подпись команды запуска";
    const std::string no_variant = "В подписанной команде запуска нет варианта для этой ОС";
    struct Case {
        const char* name;
        Json document;
        std::string expected;  // the template, or the error text
        bool ok;
    };
    // The windows template is the fallback: a document with only "windows" gives "w" on Linux and
    // macOS, and so does one whose own-system member is an empty string. An array, a missing
    // signature and an empty signature all count as unsigned.
    const Case cases[] = {
        {"this system's template", signed_doc({{"windows", "w"}, {"linux", "l"}, {"osx", "o"}}),
         std::string(kThisSystem) == "osx" ? "o" : "l", true},
        {"only windows", signed_doc({{"windows", "w"}}), "w", true},
        {"empty and non-string members count as absent",
         signed_doc({{kThisSystem, ""}, {"windows", "w"}, {"extra", 5}}), "w", true},
        {"a JSON array", Json::array({"linux"}), unsigned_text, false},
        {"empty signature", {{"linux", "l"}, {"signature", ""}}, unsigned_text, false},
        {"no signature", {{"linux", "l"}}, unsigned_text, false},
        {"altered after signing", tampered, invalid_text, false},
        {"signed by another key",
         [] {
             // The content is untouched and the signature is real, but it was made with another
             // key than the one passed to verified_template. The player sees the same text as for
             // altered content.
             Json d = {{"linux", "l"}};
             zm_test::Signer::other_key().sign_json(d);
             return d;
         }(),
         invalid_text, false},
        {"no usable template", signed_doc({{"osx", 1}, {"linux", ""}}), no_variant, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chosen = launch::verified_template(c.document, key);
        // Stops here on a mismatch, because the lines below read either the value or the error and
        // only one of them exists.
        ASSERT_EQ(chosen.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*chosen, c.expected);
        } else {
            EXPECT_EQ(chosen.error().display, c.expected);
            // A missing variant is Internal, since the signature itself was good; the unsigned and
            // invalid cases are both Integrity.
            EXPECT_TRUE(chosen.error().kind.is(c.expected == no_variant
                                                   ? CommandErrorCode::Internal
                                                   : CommandErrorCode::Integrity));
        }
    }
}

// A reply may be an object or a positional array, so ["t.2",5] reads as token "t.2" with a ttl of
// 5. Unknown members are skipped, while a negative or fractional ttl, a repeated member or a
// numeric token refuses the whole reply.
TEST(LaunchToken, ReplyShapes) {
    struct Case {
        const char* body;
        // Empty means that the reader must refuse the body. That differs from a default
        // LaunchTokenReply, which is a successful read with nothing set, as for {"token":null}.
        std::optional<launch::LaunchTokenReply> expected;
    };
    const Case cases[] = {
        {R"({"token":"t.1","ttlMs":60000,"other":[]})", launch::LaunchTokenReply{"t.1", 60000, {}}},
        {R"({"token":"","error":"ignored"})", launch::LaunchTokenReply{"", {}, "ignored"}},
        {R"({"token":null})", launch::LaunchTokenReply{}},
        {R"(["t.2",5])", launch::LaunchTokenReply{"t.2", 5, {}}},
        {R"({"token":"a","ttlMs":-1})", std::nullopt},
        {R"({"token":"a","ttlMs":1.5})", std::nullopt},
        {R"({"token":"a","token":"b"})", std::nullopt},
        {R"({"token":7})", std::nullopt},
        {R"("t")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto document = zm_json::parse_bytes(c.body);
        // Each body is well-formed for the parser, even the one that repeats "token", so a refusal
        // can come only from the reply reader.
        ASSERT_TRUE(document.has_value()) << c.body;
        auto reply = launch::read_launch_token_reply(document->root());
        if (c.expected) {
            ASSERT_TRUE(reply.has_value()) << c.body;
            EXPECT_EQ(*reply, *c.expected) << c.body;
        } else {
            EXPECT_FALSE(reply.has_value()) << c.body;
        }
    }
}

// Adds two helpers to the core and server fixture: one sends a token request directly, the other
// serves enough data for launch_game to get through its sync and ask for the start command.
class OnlineLaunch : public testing::CoreWithServer {
  protected:
    // Sets the server's answer, runs the request on the core's executor and blocks until it ends.
    // The result has two layers: the outer one says that the request ran to its end and must be
    // set even for HTTP errors, the inner one is the token, empty when none was obtained.
    std::optional<std::string> token_for(int status, const std::string& body) {
        server_.add_json(kApiHost, "/api/launch-token", body, status);
        auto api = core_->state()->api;
        auto done = zm_rt::block_on(core_->executor(), [api] {
            return launch::request_launch_token(api, "0123abcd", " Steve ");
        });
        EXPECT_TRUE(done.has_value());
        return done.value_or(std::nullopt);
    }

    // A small demo build to sync, with no server list (the default server is used).
    void serve_small_demo_build() {
        zm_test::demo::BuildOptions options;
        options.asset_entries = 300;
        zm_test::demo::DemoBuild::generate(options).value().serve(server_);
        server_.add_json(kApiHost, "/meta/launcher-version", R"({"version":"2.0.0"})");
        server_.add_json(kApiHost, "/api/servers", "{}", 500);
    }
};

TEST_F(OnlineLaunch, TokenRequestIsBestEffort) {
    EXPECT_EQ(token_for(200, R"({"token":"tok.en-1","ttlMs":1})"), "tok.en-1");
    // Read before the next token_for call, because back() is the newest request. The body is
    // compared exactly, which shows that the spaces around the name are sent untrimmed.
    const auto sent = server_.stats(kApiHost, "/api/launch-token").log.back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, R"({"uuid":"0123abcd","username":" Steve "})");
    EXPECT_EQ(sent.content_type, "application/json");
    EXPECT_EQ(sent.accept, "application/json");
    EXPECT_FALSE(sent.header("Authorization").has_value());
    // This body holds a usable token, so an empty result shows that the status decides first. In
    // the last case below the status and token are good, yet the ttl of -5 discards the whole
    // reply.
    EXPECT_EQ(token_for(401, R"({"token":"x"})"), std::nullopt);
    EXPECT_EQ(token_for(500, "oops"), std::nullopt);
    EXPECT_EQ(token_for(200, R"({"token":"x","ttlMs":-5})"), std::nullopt);
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("launch-token").empty());
}

// Start-command failures after a real sync of the demo build.
TEST_F(OnlineLaunch, StartCommandFailuresReachThePlayer) {
    serve_small_demo_build();
    const auto data_dir = core_->state()->dirs.data_dir;

    // The served build stays the same for the whole table; only the answer of /meta/start differs
    // between cases.
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {"status 500", 500, "broken", "API request failed: 500"},
        {"unsigned", 200, R"({"linux":"java Main"})", "Команда запуска не подписана"},
        {"bad signature", 200,
         [] {
             Json d = signed_doc({{"linux", "java Main"}});
             d["linux"] = "java Other";
             return d.dump();
         }(),
         "Недействительная подпись команды запуска"},
        {"no template for this system", 200, signed_doc({{"windows", ""}}).dump(),
         "В подписанной команде запуска нет варианта для этой ОС"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.add_json(kApiHost, "/meta/start", c.body, c.status);
        // Discards events queued before this launch, so the reports gathered below belong to this
        // case alone.
        drain();
        auto result =
            wait_future(core_->launch_game(LaunchRequest{"Steve"}), std::chrono::seconds(120));
        ASSERT_FALSE(result.has_value());
        // Compares only the beginning, so the error may carry more detail after the expected text.
        EXPECT_EQ(result.error().display.substr(0, c.text.size()), c.text);
        // Whatever refused the answer, no copy of it may be left on disk.
        EXPECT_FALSE(fs::exists(data_dir / ".start_command"));
        std::vector<event::LaunchProgress> reports;
        for (auto& e : drain()) {
            if (auto* p = std::get_if<event::LaunchProgress>(&e)) reports.push_back(*p);
        }
        ASSERT_FALSE(reports.empty());
        // Failed has to be the final report, not just one of them, or the player would be left
        // looking at an earlier stage.
        EXPECT_EQ(reports.back().phase, LaunchPhase::Failed);
    }
    // One line for each of the four cases. The wait is needed because a log line can reach the
    // capture after the launch result is known.
    EXPECT_EQ(zm_test::LogCapture::instance().wait_for("[IPC] Launch failed: ", 4).size(), 4u);

    // A saved copy that cannot be replaced: logged, and the launch goes on with
    // the fetched template (it then fails only at the game start here).
    server_.add_json(kApiHost, "/meta/start", signed_doc({{kThisSystem, "java Main"}}).dump());
    // A folder occupying the temporary file's name makes the save fail, and unlike a permission
    // change this also holds for root.
    fs::create_directories(data_dir / ".start_command.tmp");
    auto result =
        wait_future(core_->launch_game(LaunchRequest{"Steve"}), std::chrono::seconds(120));
    EXPECT_EQ(
        zm_test::LogCapture::instance().wait_for("[IPC] Failed to save start command: ").size(),
        1u);
    EXPECT_FALSE(fs::exists(data_dir / ".start_command"));
    EXPECT_EQ(zm_test::LogCapture::instance().wait_for("[Perf] launch start-command").size(), 1u);
    (void)result;
}

// Cancels a launch in the middle of its sync and expects the Cancelled kind, with neither a Failed
// report nor a failure line in the log.
TEST_F(OnlineLaunch, CancelledSyncIsSilent) {
    serve_small_demo_build();
    // The stalled manifest keeps the sync waiting, so the cancel arrives while a request is open.
    server_.set_fault(kApiHost, "/meta/manifest",
                      zm_test::Fault{.stall_before_head = std::chrono::seconds(60)});
    drain();
    auto pending = core_->launch_game(LaunchRequest{"Steve"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits until the server has seen the manifest request, since an earlier cancel would not
    // interrupt a running sync. The deadline keeps the loop from spinning forever if the request
    // does not come.
    while (api_requests("/meta/manifest") == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    core_->state()->cancel_token.cancel();
    auto result = wait_future(std::move(pending), std::chrono::seconds(60));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().kind.is(CommandErrorCode::Cancelled)) << result.error().message;
    // Progress reports from before the cancel are allowed; only the Failed phase is barred.
    for (auto& e : drain()) {
        if (auto* p = std::get_if<event::LaunchProgress>(&e)) {
            EXPECT_NE(p->phase, LaunchPhase::Failed);
        }
    }
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("[IPC] Launch failed").empty());
}

}  // namespace
}  // namespace zm_core
