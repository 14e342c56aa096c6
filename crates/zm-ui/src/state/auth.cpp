/*
 * Holds the offline nickname and the signed-in account, and runs the account check, the sign-in
 * and the logout against the backend. Each coroutine keeps the store by QPointer and applies its
 * outcome only if the store still exists after the wait. Sign-in and logout both change account_
 * first and then call sync_from_auth, which points the skin store at the account or, without one,
 * at the nickname. Typed edits take another path, on_nickname_changed, which also updates the
 * settings.
 */
#include "zm_ui/state/auth.h"

#include <fmt/format.h>

#include <variant>

#include "state/nickname.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_ui/app_context.h"
#include "zm_ui/texts.h"

namespace zm_ui::state::auth {

AuthAccount account_of(zm_core::MinecraftProfile profile) {
    // The name is copied out first because the profile itself is moved into the account.
    std::string name = profile.name;
    return AuthAccount{std::move(name), std::move(profile)};
}

AuthAccount account_of(zm_core::CurrentAccount account) {
    return AuthAccount{std::move(account.name), std::move(account.profile)};
}

// The active skin wins, otherwise the first one: of two skins with the second active, the second's
// URL is used. If the chosen URL is empty the result is null, even when another skin has one.
std::optional<std::string> skin_url_of(const zm_core::MinecraftProfile& profile) {
    if (profile.skins.empty()) return std::nullopt;
    const auto active =
        std::ranges::find(profile.skins, std::string("ACTIVE"), &zm_core::SkinRecord::state);
    const std::string& url = active != profile.skins.end() ? active->url : profile.skins[0].url;
    if (url.empty()) return std::nullopt;
    return url;
}

AuthStore::AuthStore(AppContext& app, QObject* parent) : Store(app.updates(), parent), app_(app) {}

// A nickname that breaks the rule is still stored and passed on; the message only informs. The
// skin lookup gets the trimmed text, the settings the text as typed.
void AuthStore::on_nickname_changed(const std::string& text) {
    // The field is not used while an account is signed in.
    if (account_) return;
    auto scope = update();
    nickname_ = text;
    if (text.empty() || is_valid_nickname(text)) {
        rule_message_.reset();
    } else {
        rule_message_ = texts::kNicknameRule;
    }
    app_.stores().skin->schedule_lookup(std::string(zm_paths::trim_white_space(text)));
    app_.stores().settings->set_username(text);
    notify();
}

// For names set by code: the revision goes up, which typing does not do, so an observer can tell
// the two apart. An equal name changes nothing.
void AuthStore::set_nickname(const std::string& text) {
    if (nickname_ == text) return;
    auto scope = update();
    nickname_ = text;
    ++nickname_rev_;
    notify();
}

void AuthStore::clear_rule_message() {
    if (!rule_message_) return;
    auto scope = update();
    rule_message_.reset();
    notify();
}

void AuthStore::show_rule(std::string text) {
    auto scope = update();
    rule_message_ = std::move(text);
    // Goes up even for the same text, so that showing a rule twice is still seen as a new event.
    ++rule_rev_;
    notify();
}

Task<> AuthStore::check_account() {
    return check_account_task(app_, this);
}

Task<> AuthStore::check_account_task(AppContext& app, QPointer<AuthStore> store) {
    auto backend = app.stores().backend;
    auto answer = co_await app.wait_within(backend->current_account(), kAccountCheckLimit);
    std::optional<AuthAccount> account;
    // The outer value is empty on a timeout, the inner one when nobody is signed in. Both end as
    // no account, and the check still counts as done.
    if (!answer) {
        zm_log::warn("[UI] Microsoft account check timed out");
    } else if (*answer) {
        account = account_of(std::move(**answer));
    }
    if (store) store->apply_account_check(std::move(account));
}

// Only records the answer. Unlike apply_signed_in it leaves the nickname and the skin as they are;
// sync_from_auth brings them in line.
void AuthStore::apply_account_check(std::optional<AuthAccount> account) {
    auto scope = update();
    account_ = std::move(account);
    account_checked_ = true;
    notify();
}

void AuthStore::sign_in() {
    if (signing_in_) return;
    sound::play(app_.sounds(), sound::SoundKind::Click);
    auto scope = update();
    signing_in_ = true;
    notify();
    // The busy flag is already set when the task starts, so a second press returns at the top.
    pending_sign_in_ = sign_in_task(app_, this);
}

Task<> AuthStore::sign_in_task(AppContext& app, QPointer<AuthStore> store) {
    auto backend = app.stores().backend;
    auto result = co_await app.wait(backend->sign_in_microsoft());
    if (result) {
        if (store) {
            auto scope = app.update();
            store->apply_signed_in(account_of(std::move(*result)));
        }
    } else if (!result.error().kind.is(zm_core::CommandErrorCode::Cancelled)) {
        const zm_core::CommandError& error = result.error();
        // The display text is preferred, then the message, then a general text if both are empty.
        const std::string& shown = error.display.empty() ? error.message : error.display;
        const std::string text = fmt::format(fmt::runtime(texts::kAuthErrorFormat),
                                             shown.empty() ? texts::kUnknownError : shown);
        zm_log::error("[UI] Microsoft auth error: {}", text);
        // The button stays busy until the player has closed the dialog.
        platform::MessageBox box{texts::kApplicationName, text, true};
        // Turns the dialog's close callback into something the coroutine can await.
        CallbackAwaiter<std::monostate> closed([&app, box = std::move(box)](auto done) mutable {
            app.platform().show_message_box(std::move(box),
                                            [done = std::move(done)]() mutable { done({}); });
        });
        co_await closed;
    }
    // Success, cancellation and a closed error dialog all meet here, which frees the button again.
    if (store) store->finish_sign_in();
}

void AuthStore::apply_signed_in(AuthAccount account) {
    auto scope = update();
    account_ = std::move(account);
    account_checked_ = true;
    // account_ has to be set by now, since sync_from_auth reads it to choose the name and skin.
    sync_from_auth();
    rule_message_.reset();
    notify();
}

void AuthStore::finish_sign_in() {
    auto scope = update();
    signing_in_ = false;
    notify();
}

void AuthStore::logout() {
    sound::play(app_.sounds(), sound::SoundKind::Click);
    // An account stored under the empty name (its profile had none) can be
    // signed out too: nothing else would ever remove it.
    if (!account_) return;
    // No busy flag: a second press starts the logout again.
    pending_logout_ = logout_task(app_, this, account_->name);
}

Task<> AuthStore::logout_task(AppContext& app, QPointer<AuthStore> store, std::string name) {
    auto backend = app.stores().backend;
    // The account stays in place until the backend's logout has ended.
    co_await app.wait(backend->logout(std::move(name)));
    if (!store) co_return;
    auto scope = app.update();
    store->apply_logout();
}

void AuthStore::apply_logout() {
    auto scope = update();
    account_.reset();
    // The former account's name stays as the offline nickname.
    sync_from_auth();
    notify();
}

// An account with an empty name is treated like none: the skin is requested by the trimmed
// nickname, without a URL, and the nickname stays.
void AuthStore::sync_from_auth() {
    auto scope = update();
    auto& skin = *app_.stores().skin;
    if (account_ && !account_->name.empty()) {
        skin.request(account_->name, skin_url_of(account_->profile));
        set_nickname(account_->name);
        rule_message_.reset();
    } else {
        skin.request(zm_paths::trim_white_space(nickname_), std::nullopt);
    }
    notify();
}

// Shows the busy state without starting a sign-in; finish_sign_in ends it.
void AuthStore::show_signing_in() {
    if (signing_in_) return;
    auto scope = update();
    signing_in_ = true;
    notify();
}

}  // namespace zm_ui::state::auth
