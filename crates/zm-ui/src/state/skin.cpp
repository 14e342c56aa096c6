/*
 * Supplies the player's head as 8 by 8 RGBA pixels, with a built-in picture when no usable one is
 * found. A typed name passes through schedule_lookup(), which waits for a pause, then request(),
 * which starts a fetch, and apply_head(), which takes the answer. key_ ties these steps together:
 * a repeated request for the current key is ignored, and an answer for an older key is thrown
 * away.
 */
#include "zm_ui/state/skin.h"

#include <QString>
#include <algorithm>

#include "state/nickname.h"
#include "zm_paths/text.h"
#include "zm_ui/app_context.h"

namespace zm_ui::state::skin {

namespace {

constexpr std::array<std::uint8_t, 256> make_default_head() {
    // H hair, S skin, W eye white, B iris, M mouth.
    constexpr const char* kRows[8] = {"HHHHHHHH", "HHHHHHHH", "HSSSSSSH", "HSSSSSSH",
                                      "HWBSSBWH", "HSSSSSSH", "HSMMMMSH", "HSSSSSSH"};
    std::array<std::uint8_t, 256> head{};
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 0; x < 8; ++x) {
            std::array<std::uint8_t, 3> rgb{};
            switch (kRows[y][x]) {
                case 'H':
                    rgb = {58, 42, 28};
                    break;
                case 'S':
                    rgb = {169, 128, 90};
                    break;
                case 'W':
                    rgb = {255, 255, 255};
                    break;
                case 'B':
                    rgb = {74, 58, 160};
                    break;
                default:
                    rgb = {122, 79, 56};
                    break;
            }
            // Four bytes a pixel, row by row: x = 3, y = 4 starts at (4 * 8 + 3) * 4 = 140.
            const std::size_t at = (y * 8 + x) * 4;
            head[at] = rgb[0];
            head[at + 1] = rgb[1];
            head[at + 2] = rgb[2];
            head[at + 3] = 255;
        }
    }
    return head;
}

}  // namespace

const std::array<std::uint8_t, 256> DEFAULT_HEAD = make_default_head();

// The prefixes keep a name and a URL from ever giving the same key. Names are lowercased, so
// "Player" and "PLAYER" share "name:player". With a URL the name plays no part.
std::string lookup_key(std::string_view trimmed_name, const std::optional<std::string>& url) {
    if (url) return "url:" + *url;
    const QString lower =
        QString::fromUtf8(trimmed_name.data(), static_cast<qsizetype>(trimmed_name.size()))
            .toLower();
    return "name:" + lower.toStdString();
}

SkinStore::SkinStore(AppContext& app, QObject* parent) : Store(app.updates(), parent), app_(app) {}

void SkinStore::schedule_lookup(std::string name) {
    // Each keystroke restarts the pause: the older task is dropped.
    pending_debounce_ = debounce_task(app_, this, std::move(name));
}

Task<> SkinStore::debounce_task(AppContext& app, QPointer<SkinStore> store, std::string name) {
    co_await app.sleep(kTypingPause);
    if (!store) co_return;
    auto scope = app.update();
    store->request(name, std::nullopt);
}

void SkinStore::request(std::string_view name, std::optional<std::string> url) {
    const std::string_view trimmed = zm_paths::trim_white_space(name);
    std::string key = lookup_key(trimmed, url);
    // The same key: a running lookup goes on and the head stays.
    if (key_ == key) return;
    // The key stays after a failed fetch too, so the same name is not fetched again until another
    // key has been requested.
    key_ = key;
    // Dropped even if no new fetch follows, since its answer belongs to the older key.
    pending_fetch_.reset();
    // A URL is fetched whatever the name is. Without one, an invalid name gets the default head at
    // once and the backend is not asked.
    if (url || is_valid_nickname(trimmed)) {
        pending_fetch_ =
            fetch_task(app_, this, std::string(trimmed), std::move(key), std::move(url));
    } else {
        set_head(DEFAULT_HEAD);
    }
}

Task<> SkinStore::fetch_task(AppContext& app, QPointer<SkinStore> store, std::string name,
                             std::string key, std::optional<std::string> url) {
    auto backend = app.stores().backend;
    const auto head = co_await app.wait(backend->fetch_skin(std::move(name), std::move(url)));
    if (store) store->apply_head(key, head);
}

void SkinStore::apply_head(const std::string& key, const std::optional<zm_core::SkinHead>& head) {
    if (key_ != key) return;
    // The picture must be exactly 256 bytes; a missing one or one of another size gives the
    // default.
    if (head && head->rgba.size() == DEFAULT_HEAD.size()) {
        set_head(head->rgba);
    } else {
        set_head(DEFAULT_HEAD);
    }
}

void SkinStore::set_head(std::span<const std::uint8_t> image) {
    // An equal picture changes nothing, so head_rev_ rises only when the pixels differ.
    if (head_ && std::ranges::equal(*head_, image)) return;
    auto scope = update();
    head_.emplace(image.begin(), image.end());
    ++head_rev_;
    notify();
}

}  // namespace zm_ui::state::skin
