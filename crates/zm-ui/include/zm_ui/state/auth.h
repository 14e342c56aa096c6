#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zm_core/types.h"
#include "zm_ui/store.h"

namespace zm_ui::state::auth {

// A signed-in Microsoft account as the interface holds it.
struct AuthAccount {
    std::string name;
    zm_core::MinecraftProfile profile;
};

// The offline nickname and the signed-in account.
class AuthStore : public Store {
  public:
    explicit AuthStore(UpdateQueue& updates, QObject* parent = nullptr) : Store(updates, parent) {}

    const std::string& nickname() const { return nickname_; }
    std::uint64_t nickname_rev() const { return nickname_rev_; }
    const std::optional<std::string>& rule_message() const { return rule_message_; }
    std::uint64_t rule_rev() const { return rule_rev_; }
    const std::optional<AuthAccount>& account() const { return account_; }
    bool signing_in() const { return signing_in_; }
    bool account_checked() const { return account_checked_; }

  private:
    std::string nickname_;
    std::uint64_t nickname_rev_ = 0;
    std::optional<std::string> rule_message_;
    std::uint64_t rule_rev_ = 0;
    std::optional<AuthAccount> account_;
    bool signing_in_ = false;
    bool account_checked_ = false;
};

}  // namespace zm_ui::state::auth
