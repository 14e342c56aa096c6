#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "zm_core/types.h"
#include "zm_ui/store.h"
#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::auth {

// A signed-in Microsoft account as the interface holds it. `name` is the key
// the core stores it under: Play and logout go by it, not by the profile's
// name, which may have changed since.
struct AuthAccount {
    std::string name;
    zm_core::MinecraftProfile profile;
};

// The offline nickname, the message under its field, and the signed-in account.
class AuthStore : public Store {
  public:
    static constexpr std::chrono::seconds kAccountCheckLimit{30};

    explicit AuthStore(AppContext& app, QObject* parent = nullptr);

    const std::string& nickname() const { return nickname_; }
    // Grows when the program (not typing) replaces the nickname: the field copies it.
    std::uint64_t nickname_rev() const { return nickname_rev_; }
    const std::optional<std::string>& rule_message() const { return rule_message_; }
    // Grows with each refusal of Play: the field takes the keyboard focus.
    std::uint64_t rule_rev() const { return rule_rev_; }
    const std::optional<AuthAccount>& account() const { return account_; }
    bool signing_in() const { return signing_in_; }
    bool account_checked() const { return account_checked_; }

    // The nickname field changed (ignored while an account is signed in).
    void on_nickname_changed(const std::string& text);
    // The program's own change of the nickname.
    void set_nickname(const std::string& text);
    void clear_rule_message();
    // A refusal of Play: the message, and the focus goes to the field.
    void show_rule(std::string text);

    // The start-up account check: the core's answer within 30 s, else none.
    Task<> check_account();
    void apply_account_check(std::optional<AuthAccount> account);

    // The sign-in button; a second press while signing in does nothing.
    void sign_in();
    void apply_signed_in(AuthAccount account);
    void finish_sign_in();
    // A sign-in shown as running without starting one (the smoke states).
    void show_signing_in();

    // The logout button.
    void logout();
    void apply_logout();

    // Brings the nickname and the head in line with the account.
    void sync_from_auth();

  private:
    static Task<> check_account_task(AppContext& app, QPointer<AuthStore> store);
    static Task<> sign_in_task(AppContext& app, QPointer<AuthStore> store);
    static Task<> logout_task(AppContext& app, QPointer<AuthStore> store, std::string name);

    AppContext& app_;
    std::string nickname_;
    std::uint64_t nickname_rev_ = 0;
    std::optional<std::string> rule_message_;
    std::uint64_t rule_rev_ = 0;
    std::optional<AuthAccount> account_;
    Task<> pending_sign_in_;
    Task<> pending_logout_;
    bool signing_in_ = false;
    bool account_checked_ = false;
};

// The account a sign-in has just stored, under its profile's name.
AuthAccount account_of(zm_core::MinecraftProfile profile);
// The account the core reports as signed in, under its stored name.
AuthAccount account_of(zm_core::CurrentAccount account);

// The skin to show for a profile: the first "ACTIVE" one's URL, else the first
// skin's; none without skins or with an empty URL.
std::optional<std::string> skin_url_of(const zm_core::MinecraftProfile& profile);

}  // namespace zm_ui::state::auth
