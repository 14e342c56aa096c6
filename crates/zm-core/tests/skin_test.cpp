/*
 * Follows a skin from a nickname or a URL to an 8 × 8 RGBA head, with one scripted server playing
 * three hosts. The profile host turns the nickname into an id, the session host gives that id's
 * textures in base64, and the texture host sends the PNG; a given URL goes straight to the last
 * step. SetUp serves one player and gives the core a clock that the tests move by hand. Request
 * counts then show which steps ran and which were saved by the cache or stopped by a check.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core_with_server.h"
#include "feeds_support.h"
#include "skin/base64.h"
#include "skin/png_rgba.h"
#include "zm_test/png_maker.h"

namespace zm_core {
namespace {

using testing::logged;
using testing::wait_future;
using zm_test::make_png;
using zm_test::Rgba;

constexpr const char* kProfileHost = "api.mojang.test";
constexpr const char* kSessionHost = "sessionserver.mojang.test";
constexpr const char* kTextureHost = "textures.minecraft.test";
// One id is used for each nickname, so the latest serve_player() call decides the session answer.
constexpr const char* kProfileId = "0123456789abcdef0123456789abcdef";
constexpr const char* kSkinPath = "/texture/steve";
// Ends before the host name, so it finds a refusal of whatever host.
constexpr const char* kRefusal = "[Skin] Unexpected skin host ";

std::string profile_path(const std::string& nickname) {
    return "/users/profiles/minecraft/" + nickname;
}
std::string session_path() {
    return std::string("/session/minecraft/profile/") + kProfileId;
}
std::string texture_url(const std::string& path = kSkinPath) {
    return std::string("https://") + kTextureHost + path;
}

// A 64 × 32 skin: the face (8..15, 8..15) and the hat (40..47, 8..15) hold
// the pixels the cases below name; the rest is grey.
Rgba skin_pixel(std::uint32_t x, std::uint32_t y) {
    const bool face = x >= 8 && x < 16 && y >= 8 && y < 16;
    const bool hat = x >= 40 && x < 48 && y >= 8 && y < 16;
    // Counts from the left edge of the face or the hat. Elsewhere the unsigned subtraction may
    // wrap, but the value is not used there.
    const auto column = face ? x - 8 : x - 40;
    if (face) {
        if (column == 0) return {10, 20, 30, 255};    // under a clear hat
        if (column == 1) return {0, 0, 0, 0};         // under a clear hat
        if (column == 2) return {200, 100, 50, 255};  // under an opaque hat
        return {100, 100, 100, 255};                  // under a half-clear hat
    }
    if (hat) {
        // White with alpha 0: if the hat's alpha were ignored, the white would show in the head.
        if (column <= 1) return {255, 255, 255, 0};
        if (column == 2) return {1, 2, 3, 255};
        return {0, 0, 0, 128};
    }
    return {128, 128, 128, 255};
}

class Skin : public testing::CoreWithServer {
  protected:
    void SetUp() override {
        // The log capture is one shared instance and may still hold lines of an earlier test.
        zm_test::LogCapture::instance().clear();
        CoreSeams seams;
        // The clock holds its own reference to the offset, so it stays valid for as long as the
        // core keeps it. The offset is atomic because the core may read it from another thread
        // while a test moves it.
        seams.skin_clock = [offset = offset_] {
            return std::chrono::steady_clock::time_point(std::chrono::seconds(offset->load()));
        };
        start_core(testing::test_core_config(home_.path(), {server_.connect_to()}),
                   std::move(seams));
        serve_player("Steve", texture_url());
        server_.add_file(kTextureHost, kSkinPath, make_png(64, 32, skin_pixel, true));
    }

    // The vendor's answers for `nickname`: its profile, a session profile
    // whose properties are `properties` (the textures of `skin_url` when empty).
    void serve_player(const std::string& nickname, const std::string& skin_url,
                      std::string properties = "") {
        server_.add_json(
            kProfileHost, profile_path(nickname),
            std::string(R"({"id":")") + kProfileId + R"(","name":")" + nickname + "\"}");
        // Without given properties the player gets one well-formed textures entry for `skin_url`.
        if (properties.empty()) properties = textures_property(encoded_textures(skin_url));
        server_.add_json(
            kSessionHost, session_path(),
            std::string(R"({"id":")") + kProfileId + R"(","properties":[)" + properties + "]}");
    }
    static std::string encoded_textures(const std::string& skin_url) {
        return zm_test::base64(R"({"timestamp":1,"textures":{"SKIN":{"url":")" + skin_url +
                               R"("}}})");
    }
    static std::string textures_property(const std::string& value) {
        return R"({"name":"textures","value":")" + value + "\"}";
    }

    std::optional<SkinHead> head(const std::string& nickname,
                                 std::optional<std::string> url = std::nullopt) {
        return wait_future(core_->fetch_skin(nickname, std::move(url)));
    }
    int requests(const char* host, const std::string& path) const {
        return server_.stats(host, path).requests;
    }
    void advance(std::chrono::seconds by) { offset_->fetch_add(by.count()); }

    std::shared_ptr<std::atomic<std::int64_t>> offset_ =
        std::make_shared<std::atomic<std::int64_t>>(1000);
};

std::array<std::uint8_t, 4> head_pixel(const SkinHead& head, int x, int y) {
    // Rows are 8 pixels of 4 bytes with no padding: pixel (5, 5) starts at (5 × 8 + 5) × 4 = 180.
    const auto* p = head.rgba.data() + (y * 8 + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(Skin, NicknameLeadsThroughProfileAndSessionToTheHead) {
    const auto got = head("Steve");
    ASSERT_TRUE(got);
    // 8 × 8 pixels of 4 bytes.
    ASSERT_EQ(got->rgba.size(), 256u);
    using Px = std::array<std::uint8_t, 4>;
    // The file's gAMA 1.0 changes no pixel.
    EXPECT_EQ(head_pixel(*got, 0, 0), (Px{10, 20, 30, 255}));
    // Where both layers are clear, the head stays clear and does not turn into opaque black.
    EXPECT_EQ(head_pixel(*got, 1, 3), (Px{0, 0, 0, 0}));
    EXPECT_EQ(head_pixel(*got, 2, 7), (Px{1, 2, 3, 255}));
    // A half-clear black hat: 100 × (1 − 128/255) / 1, alpha 255.
    EXPECT_EQ(head_pixel(*got, 5, 5), (Px{50, 50, 50, 255}));
    EXPECT_EQ(requests(kProfileHost, profile_path("Steve")), 1);
    EXPECT_EQ(requests(kSessionHost, session_path()), 1);
    EXPECT_EQ(requests(kTextureHost, kSkinPath), 1);
}

TEST_F(Skin, FreshHeadsComeFromTheCacheForTenMinutes) {
    ASSERT_TRUE(head("Steve"));
    // At 599 s the head is still fresh; one second later, at exactly 600 s, it is fetched again.
    advance(std::chrono::seconds(599));
    ASSERT_TRUE(head("  Steve\t"));  // the trimmed nickname's key
    EXPECT_EQ(requests(kTextureHost, kSkinPath), 1);
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(head("Steve"));
    EXPECT_EQ(requests(kTextureHost, kSkinPath), 2);

    // Letter case makes another key; a URL its own key again.
    serve_player("steve", texture_url());
    ASSERT_TRUE(head("steve"));
    EXPECT_EQ(requests(kTextureHost, kSkinPath), 3);
    // A given URL is used whatever the nickname, even an empty one, and both calls share one
    // entry: together they add a single request.
    ASSERT_TRUE(head("", texture_url()));
    ASSERT_TRUE(head("Whoever", texture_url()));
    EXPECT_EQ(requests(kTextureHost, kSkinPath), 4);
}

TEST_F(Skin, NicknamesOutsideTheRuleAskNothing) {
    // The long name has 18 characters, two over the limit. The others are empty after trimming or
    // hold a character outside the rule, such as a hyphen, a dot, an inner space or a Cyrillic
    // letter.
    for (const std::string nickname :
         {"", "   ", "A23456789012345678", "Steve-1", "Стив", "St eve", "a.b"}) {
        EXPECT_EQ(head(nickname), std::nullopt) << nickname;
        EXPECT_EQ(server_.stats("*", profile_path(nickname)).requests, 0) << nickname;
    }
    EXPECT_EQ(server_.stats("*", kSkinPath).requests, 0);
    serve_player("A234567890123456", texture_url());
    EXPECT_TRUE(head("A234567890123456"));  // 16 characters
}

TEST_F(Skin, GivenUrlsAreHeldToTheTextureHosts) {
    EXPECT_EQ(head("", "https://evil.test/texture/steve"), std::nullopt);
    const auto refused = logged(kRefusal);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("[Skin] Unexpected skin host evil.test — refusing"),
              std::string::npos)
        << refused[0];
    EXPECT_EQ(server_.stats("*", kSkinPath).requests, 0);

    // http is moved to https; other schemes give nothing without a word.
    EXPECT_TRUE(head("", std::string("http://") + kTextureHost + kSkinPath));
    EXPECT_EQ(requests(kTextureHost, kSkinPath), 1);
    // Cleared so that the refusal logged above does not count in the check for silence below.
    zm_test::LogCapture::instance().clear();
    EXPECT_EQ(head("", std::string("ftp://") + kTextureHost + kSkinPath), std::nullopt);
    EXPECT_EQ(head("", "not a url"), std::nullopt);
    EXPECT_TRUE(logged("[Skin]").empty());

    // A texture host that redirects is not followed.
    server_.add_redirect(kTextureHost, "/moved", texture_url());
    EXPECT_EQ(head("", texture_url("/moved")), std::nullopt);
    // Still the one request from before: the target of the redirect was not fetched.
    EXPECT_EQ(requests(kTextureHost, kSkinPath), 1);

    // A session profile naming another host is refused the same way.
    serve_player("Mallory", "https://evil.test/x.png");
    EXPECT_EQ(head("Mallory"), std::nullopt);
    EXPECT_EQ(logged("[Skin] Unexpected skin host evil.test").size(), 1u);
}

TEST_F(Skin, OnlyTheFirstTexturesPropertyCountsAndBase64IsReadLoosely) {
    std::string loose = encoded_textures(texture_url());
    while (!loose.empty() && loose.back() == '=') loose.pop_back();
    // The two characters \n are a JSON escape, so the value holds a real line break once parsed. A
    // step of 11 passes the two inserted characters and nine of the text.
    for (std::size_t i = 10; i < loose.size(); i += 11) loose.insert(i, "\\n");
    // The good entry stands between one of another name, which must be skipped, and a second
    // textures entry that cannot be decoded and must not matter.
    serve_player("Loose", "",
                 R"({"name":"other","value":"!"},)" + textures_property(loose) + "," +
                     textures_property("!!!"));
    EXPECT_TRUE(head("Loose"));

    // The reverse order: the first textures entry is broken, and the good one after it does not
    // help.
    serve_player(
        "Second", "",
        textures_property("!!!") + "," + textures_property(encoded_textures(texture_url())));
    EXPECT_EQ(head("Second"), std::nullopt);

    // White space and padding are passed over. Three characters carry 18 bits, enough for two
    // bytes; a single one carries 6, too few for any. A character outside the alphabet makes the
    // whole text fail.
    EXPECT_EQ(skin::decode_base64(" T W F u\r\n=="), "Man");
    EXPECT_EQ(skin::decode_base64("TWE"), "Ma");
    EXPECT_EQ(skin::decode_base64("T"), "");
    EXPECT_EQ(skin::decode_base64("TW-u"), std::nullopt);
}

TEST_F(Skin, PicturesTooSmallOrNotPngGiveNothing) {
    struct Case {
        const char* path;
        std::string body;
        bool head;
    };
    const auto grey = [](auto, auto) { return Rgba{9, 9, 9, 255}; };
    // The hat ends at column 47 and row 15, so 48 × 16 is the smallest picture that holds it. The
    // remaining cases have a wrong signature, only the start of one, or a PNG that breaks off
    // after 60 bytes.
    const Case cases[] = {
        {"/w47", make_png(47, 64, grey), false},
        {"/h15", make_png(64, 15, grey), false},
        {"/w48h16", make_png(48, 16, grey), true},
        {"/jpeg", "\xFF\xD8\xFF\xE0 JFIF", false},
        {"/short", "\x89PN", false},
        {"/cut", make_png(64, 64, grey).substr(0, 60), false},
    };
    for (const auto& c : cases) {
        server_.add_file(kTextureHost, c.path, c.body);
        EXPECT_EQ(head("", texture_url(c.path)).has_value(), c.head) << c.path;
    }
}

TEST_F(Skin, SkinBodiesUpToTwoMebibytes) {
    // Bytes after the end chunk are not read by the decoder.
    const std::string png = make_png(64, 64, skin_pixel);
    const std::size_t cap = 2097152;
    // The padding brings the body to exactly the cap, which passes; the next file is one byte
    // longer and must not.
    server_.add_file(kTextureHost, "/cap", png + std::string(cap - png.size(), '\0'));
    server_.add_file(kTextureHost, "/over", png + std::string(cap + 1 - png.size(), '\0'));
    zm_test::FileOptions chunked;
    // Without an announced length the size cannot be judged beforehand, so the limit has to hold
    // while the body is read.
    chunked.announce_length = false;
    server_.add_file(kTextureHost, "/over-chunked", png + std::string(cap + 1 - png.size(), '\0'),
                     chunked);
    EXPECT_TRUE(head("", texture_url("/cap")));
    EXPECT_EQ(head("", texture_url("/over")), std::nullopt);
    EXPECT_EQ(head("", texture_url("/over-chunked")), std::nullopt);
}

TEST_F(Skin, HugeDeclaredPictureFailsBeforeAnyLargeAllocation) {
    // ru_maxrss is a peak and does not fall when memory is freed, so even a short-lived large
    // buffer would show in the difference.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    // As RGBA this picture would need 100000 × 100000 × 4 bytes, about 40 GB, though the file
    // itself has only a header.
    server_.add_file(kTextureHost, "/huge", zm_test::make_png_header_only(100000, 100000));
    EXPECT_EQ(head("", texture_url("/huge")), std::nullopt);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
#ifdef __APPLE__
    const long grown_kib = (after.ru_maxrss - before.ru_maxrss) / 1024;  // bytes there
#else
    const long grown_kib = after.ru_maxrss - before.ru_maxrss;
#endif
    EXPECT_LT(grown_kib, 64 * 1024);
}

TEST(SkinPng, DecodedSizeIsBoundedByTheHeader) {
    const auto png = make_png(64, 32, skin_pixel);
    // The limit is in decoded bytes: 64 × 32 × 4 = 8192 fits exactly, and one less is refused.
    EXPECT_TRUE(skin::decode_png_rgba(png, 64 * 32 * 4));
    EXPECT_EQ(skin::decode_png_rgba(png, 64 * 32 * 4 - 1), std::nullopt);
}

TEST_F(Skin, FailuresAreNotCached) {
    server_.add_json(kProfileHost, profile_path("Ghost"), "nobody", 404);
    EXPECT_EQ(head("Ghost"), std::nullopt);
    EXPECT_EQ(head("Ghost"), std::nullopt);
    // Both calls asked the server, so the first failure was not remembered.
    EXPECT_EQ(requests(kProfileHost, profile_path("Ghost")), 2);
    // Without an id from the profile host the session step is not reached.
    EXPECT_EQ(requests(kSessionHost, session_path()), 0);
}

}  // namespace
}  // namespace zm_core
