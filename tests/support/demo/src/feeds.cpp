/*
 * Fills a fixture server with canned JSON replies and generated PNGs: news posts, changelogs, and
 * one player's profile and skin. The texts are fixed except for host names and the player's id and
 * nickname, which are put in as the routes are registered. The profile routes form a chain: the
 * nickname lookup returns the id, the id leads to the session profile, and that profile names the
 * URL where the skin is served.
 */
#include "zm_test/demo/feeds.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "catalog.h"
#include "zm_build/build_config.h"
#include "zm_test/png_maker.h"

namespace zm_test::demo {

namespace {

constexpr const char* kProfileId = kDemoProfileId;

// A picture for a news post: a diagonal gradient in the post's colour.
std::string news_picture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return make_png(320, 180, [=](std::uint32_t x, std::uint32_t y) {
        // The largest sum is 319 + 179 = 498, and 498 * 255 / 500 is 253, so the cast loses
        // nothing. Multiplying first matters, as dividing first would give 0 for every pixel.
        const auto shade = static_cast<std::uint8_t>((x + y) * 255 / (320 + 180));
        // XOR keeps red and blue within a byte without clamping. At the top left corner shade is
        // 0, so that pixel is exactly the post's colour.
        return Rgba{static_cast<std::uint8_t>(r ^ shade), g, static_cast<std::uint8_t>(b ^ shade),
                    255};
    });
}

// A 64 × 64 skin: a tan face with dark eyes, and a hat layer that adds a
// green brim across the top rows.
std::string demo_skin() {
    return make_png(64, 64, [](std::uint32_t x, std::uint32_t y) {
        const bool face = x >= 8 && x < 16 && y >= 8 && y < 16;
        // In the Minecraft skin layout the hat's front lies 32 pixels to the right of the face's
        // front, at the same height.
        const bool hat = x >= 40 && x < 48 && y >= 8 && y < 16;
        if (face) {
            const bool eye = y == 12 && (x == 9 || x == 10 || x == 13 || x == 14);
            return eye ? Rgba{40, 30, 90, 255} : Rgba{214, 160, 120, 255};
        }
        // Rows 8 and 9 form the brim; the rest of the hat's front is transparent so that the face
        // shows through.
        if (hat) return y < 10 ? Rgba{40, 150, 70, 255} : Rgba{0, 0, 0, 0};
        return Rgba{90, 90, 110, 255};
    });
}

// Doubled braces are literal JSON braces to fmt, and {0} repeats the one host argument in each
// attachment URL. The posts differ on purpose in their optional fields, such as videos, size and
// contentType.
std::string news_body(const std::string& api) {
    return fmt::format(R"({{"news":[
  {{"id":"1001","content":"@everyone\n**Сезон 3 открыт!**\nНовая карта, новые ивенты и обновлённый спавн.\n\n||Подробности — в Discord.||",
   "author":"Zelmora","timestamp":1767096000000,"channelId":"news",
   "attachments":[{{"url":"https://{0}/static/news/season3.png","filename":"season3.png","size":20480,"contentType":"image/png","width":320,"height":180}}],
   "videos":[]}},
  {{"id":"1000","content":"Технические работы\nСервер будет недоступен с 03:00 до 05:00 МСК.",
   "author":"Zelmora","timestamp":1766750400000,
   "attachments":[{{"url":"https://{0}/static/news/maintenance.png","filename":"maintenance.png","contentType":"image/png"}},
                  {{"url":"https://{0}/static/news/rules.pdf","filename":"rules.pdf","size":1024,"contentType":"application/pdf"}}]}},
  {{"id":"999","content":"Лаунчер 2.0\nНовый лаунчер уже доступен: быстрее, легче и с дополнениями.",
   "author":"Zelmora","timestamp":1766404800000,
   "attachments":[{{"url":"https://{0}/static/news/launcher.png","filename":"launcher.png"}}]}}
]}})",
                       api);
}

// The list repeats the head fields of the two documents below but not their content, so an edit to
// a title or date belongs in both places.
constexpr const char* kChangelogList = R"([
  {"version":"2.0.0","title":"Лаунчер 2.0","subtitle":"Новый лаунчер","date":"2025-12-20","important":true},
  {"version":"1.9.0","title":"Лаунчер 1.9","subtitle":"Исправления","date":"2025-10-01","important":false}
])";

constexpr const char* kChangelog200 = R"({"version":"2.0.0","title":"Лаунчер 2.0",
  "subtitle":"Новый лаунчер","date":"2025-12-20","important":true,
  "content":"## Что нового\n- Быстрая проверка файлов\n- Дополнения прямо в лаунчере\n- **Новости** на главном экране\n\n## Исправления\n- Запуск после обновления Java"})";

constexpr const char* kChangelog190 = R"({"version":"1.9.0","title":"Лаунчер 1.9",
  "subtitle":"Исправления","date":"2025-10-01","important":false,
  "content":"- Исправлен вход через Microsoft\n- Меньше памяти при загрузке"})";

std::string host_of(std::string_view origin) {
    const auto at = origin.find("://");
    return std::string(at == std::string_view::npos ? origin : origin.substr(at + 3));
}

}  // namespace

void serve_feeds(FixtureServer& server) {
    const std::string& api = hosts().api;
    server.add_json(api, "/api/news", news_body(api));
    FileOptions png;
    png.content_type = "image/png";
    // The picture paths have to match the attachment URLs written in news_body.
    server.add_file(api, "/static/news/season3.png", news_picture(30, 120, 200), png);
    server.add_file(api, "/static/news/maintenance.png", news_picture(200, 90, 40), png);
    server.add_file(api, "/static/news/launcher.png", news_picture(120, 40, 180), png);
    server.add_json(api, "/api/changelogs", kChangelogList);
    server.add_json(api, "/api/changelog/2.0.0", kChangelog200);
    server.add_json(api, "/api/changelog/1.9.0", kChangelog190);

    // The same host goes into the skin URL and into the route that serves the skin, which keeps
    // the two in step.
    const std::string texture_host(zm_build::kTextureHosts[0]);
    const std::string skin_url = fmt::format("https://{}/texture/{}", texture_host, kProfileId);
    server.add_json(host_of(zm_build::kProfileApiBaseUrl),
                    fmt::format("/users/profiles/minecraft/{}", kDemoNickname),
                    fmt::format(R"({{"id":"{}","name":"{}"}})", kProfileId, kDemoNickname));
    // The session service carries the textures document as base64 text inside a property, so this
    // JSON is finished and encoded before the profile around it is built.
    const std::string textures = base64(fmt::format(
        R"({{"timestamp":1767096000000,"profileId":"{}","profileName":"{}","textures":{{"SKIN":{{"url":"{}"}}}}}})",
        kProfileId, kDemoNickname, skin_url));
    server.add_json(
        host_of(zm_build::kSessionServiceBaseUrl),
        fmt::format("/session/minecraft/profile/{}", kProfileId),
        fmt::format(
            R"({{"id":"{}","name":"{}","properties":[{{"name":"textures","value":"{}"}}]}})",
            kProfileId, kDemoNickname, textures));
    server.add_file(texture_host, fmt::format("/texture/{}", kProfileId), demo_skin(), png);
}

}  // namespace zm_test::demo
