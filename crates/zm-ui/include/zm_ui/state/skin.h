#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zm_core/types.h"
#include "zm_ui/store.h"
#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::skin {

// The built-in 8 × 8 head, RGBA, rows top to bottom.
extern const std::array<std::uint8_t, 256> DEFAULT_HEAD;

// The player's head shown beside the nickname.
class SkinStore : public Store {
  public:
    static constexpr std::chrono::milliseconds kTypingPause{400};

    explicit SkinStore(AppContext& app, QObject* parent = nullptr);

    // "url:<url>" or "name:<lower-case name>" of the head shown or being fetched.
    const std::optional<std::string>& key() const { return key_; }
    std::uint64_t head_rev() const { return head_rev_; }
    // 8 × 8 RGBA, rows top to bottom.
    const std::optional<std::vector<std::uint8_t>>& head() const { return head_; }
    bool fetching() const { return pending_fetch_ && !pending_fetch_.done(); }

    // A lookup of `name` 400 ms after the last call.
    void schedule_lookup(std::string name);
    // Looks up the head for a name or a skin URL unless that key is already shown
    // or being fetched; an invalid name without URL gets the built-in head.
    void request(std::string_view name, std::optional<std::string> url);
    // A lookup's result, dropped when the key has changed meanwhile.
    void apply_head(const std::string& key, const std::optional<zm_core::SkinHead>& head);
    void set_head(std::span<const std::uint8_t> image);

  private:
    static Task<> debounce_task(AppContext& app, QPointer<SkinStore> store, std::string name);
    static Task<> fetch_task(AppContext& app, QPointer<SkinStore> store, std::string name,
                             std::string key, std::optional<std::string> url);

    AppContext& app_;
    std::optional<std::string> key_;
    Task<> pending_debounce_;
    Task<> pending_fetch_;
    std::uint64_t head_rev_ = 0;
    std::optional<std::vector<std::uint8_t>> head_;
};

// The lookup key of a name or a skin URL.
std::string lookup_key(std::string_view trimmed_name, const std::optional<std::string>& url);

}  // namespace zm_ui::state::skin
