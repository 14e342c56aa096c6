/*
 * Turns the name of a smoke state into the store changes, dialogs or timed tasks that show it. The
 * fixed names are tried first, then the names that carry numbers, and a name that neither accepts
 * is logged as a warning. States that have to wait run as detached coroutines, which go on after
 * the call has returned and take their own update scope once the wait is over.
 */
#include "smoke/states.h"

#include <charconv>
#include <chrono>
#include <string>
#include <system_error>

#include "modals/support.h"
#include "smoke/actions.h"
#include "zm_log/logger.h"
#include "zm_ui/app_context.h"

namespace zm_ui::smoke {

namespace {

using namespace std::chrono_literals;
using state::overlay::ModalKind;

void frozen_offline_banner(AppContext& app, bool tip_open) {
    const auto& s = app.stores();
    // Read once, so the seconds left and the interval shown belong to the same moment.
    const zm_core::ReconnectStatus status = s.backend->reconnect_status();
    if (s.offline)
        s.offline->show_frozen_countdown(status.seconds_left, status.interval_secs, tip_open);
}

void open_addons(AppContext& app) {
    const auto& s = app.stores();
    if (s.overlay) s.overlay->open(ModalKind::Addons);
    if (s.addons) s.addons->load();
}

// "news-viewer-<post>-<image>": the post toggled, then its image shown when
// both exist. False when the numbers are malformed.
bool news_viewer(AppContext& app, std::string_view numbers) {
    // Split at the first dash: "3-1" is post 3, image 1. In "3-1-2" the second part is "1-2",
    // which is then rejected as a number.
    const auto dash = numbers.find('-');
    if (dash == std::string_view::npos) return false;
    const auto post = parse_state_number(numbers.substr(0, dash));
    const auto image = parse_state_number(numbers.substr(dash + 1));
    if (!post || !image) return false;
    expand_post(app, *post);
    const auto* news = app.stores().news.data();
    // True means that the name was well formed, not that a picture was shown, so a post that does
    // not exist brings no warning about an unknown state. Indexes start at 0: with three posts, 2
    // is the last.
    if (news == nullptr || *post >= news->posts().size()) return true;
    const auto& images = news->posts()[*post].images;
    if (*image < images.size()) show_image(app, images[*image].second);
    return true;
}

// The states that name no number; false for a name outside them.
bool apply_fixed(AppContext& app, std::string_view name) {
    const auto& s = app.stores();
    if (name == "reopen") {
        app.detach(reopen_task(app));
    } else if (name == "main-v03") {
        state::launch::set_smoke_nickname(app);
    } else if (name == "main-v03-empty") {
        // Unlike main-v03, no nickname is set beforehand.
        if (s.launch) s.launch->play();
    } else if (name == "main-v04") {
        frozen_offline_banner(app, false);
    } else if (name == "main-v04-tip") {
        frozen_offline_banner(app, true);
    } else if (name == "main-v13-addons") {
        show_addon_progress(app);
    } else if (name == "main-ms-login") {
        show_signing_in(app);
    } else if (name == "main-hide-progress") {
        app.detach(main_screen_task(app));
    } else if (name == "settings") {
        show_settings(app);
    } else if (name == "uninstall") {
        // Settings opens first, so that the uninstall dialog comes on top of it.
        show_settings(app);
        show_uninstall(app, false);
    } else if (name == "uninstall-busy") {
        show_settings(app);
        show_uninstall(app, true);
    } else if (name == "confirm-change") {
        show_confirm(app, "Изменить папку игры?",
                     "Старые файлы игры будут удалены. Моды и ресурспаки будут сохранены и "
                     "перенесены в новую папку.",
                     "Изменить", "Отмена");
    } else if (name == "confirm-reset") {
        show_confirm(app, "Сбросить папку игры?",
                     "Папка будет сброшена к значению по умолчанию. Файлы в текущей папке "
                     "останутся.",
                     "Сбросить", "Отмена");
    } else if (name == "addons") {
        open_addons(app);
    } else if (name == "addons-loading") {
        // The installation is entered before the dialog opens and the list starts to load.
        show_addon_install(app);
        open_addons(app);
    } else if (name == "support") {
        show_support(app);
    } else if (name == "toast-telegram") {
        show_support(app);
        modals::support::show_copied_notice(modals::support::Contact::Telegram, app);
    } else if (name == "toast-discord") {
        show_support(app);
        modals::support::show_copied_notice(modals::support::Contact::Discord, app);
    } else if (name == "changelog") {
        if (s.changelog) app.detach(s.changelog->load_current());
    } else if (name == "changelog-versions") {
        // Taken now and handed to the task, which skips loading the current changelog when the
        // dialog is already open.
        const bool was_open = s.overlay && s.overlay->is_open(ModalKind::Changelog);
        app.detach(changelog_versions_task(app, was_open));
    } else {
        return false;
    }
    return true;
}

bool apply_numbered(AppContext& app, std::string_view name) {
    constexpr std::string_view kExpand = "news-expand-";
    constexpr std::string_view kViewer = "news-viewer-";
    if (name.starts_with(kExpand)) {
        // "news-expand-2" toggles post 2, while "news-expand-x" yields no number, returns false
        // and so ends in the warning.
        const auto index = parse_state_number(name.substr(kExpand.size()));
        if (index) expand_post(app, *index);
        return index.has_value();
    }
    if (name.starts_with(kViewer)) return news_viewer(app, name.substr(kViewer.size()));
    return false;
}

}  // namespace

std::optional<std::uint64_t> parse_state_number(std::string_view text) {
    // One leading plus is dropped, so "+7" gives 7. "++7", "-7" and an empty text fail the digit
    // test that follows.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 64 bits comes back as an error, and the end check refuses trailing
    // text, as in "12a".
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The name is only needed during the call: the detached tasks get the context and a flag, never
// this view.
void apply_state(AppContext& app, std::string_view name) {
    // The start-up already held the splash for these.
    if (name.starts_with("splash@")) return;
    auto scope = app.update();
    // The order is free of side effects, since apply_fixed changes nothing when it returns false.
    if (apply_fixed(app, name) || apply_numbered(app, name)) return;
    zm_log::warn("[UI] smoke: unknown state {}", name);
}

// The window is hidden after one second and shown again after two. The task keeps only a reference
// to the context, which therefore has to outlive it.
Task<> reopen_task(AppContext& app) {
    co_await app.sleep(1s);
    {
        // Closed before the next sleep, so that no update stays open while the task waits.
        auto scope = app.update();
        windows::hide_main_window(app);
    }
    co_await app.sleep(1s);
    auto scope = app.update();
    windows::show_main_window(app);
}

Task<> main_screen_task(AppContext& app) {
    co_await app.sleep(3s);
    auto scope = app.update();
    state::overlay::close_progress(app);
}

Task<> changelog_versions_task(AppContext& app, bool was_open) {
    // A guarded pointer, because the store may be destroyed while the coroutine waits; that is why
    // it is tested again after the wait.
    QPointer<state::changelog::ChangelogStore> store = app.stores().changelog;
    if (!store) co_return;
    // The list of versions is requested only after this load has finished.
    if (!was_open) co_await store->load_current();
    if (!store) co_return;
    auto scope = app.update();
    store->load_versions();
}

}  // namespace zm_ui::smoke
