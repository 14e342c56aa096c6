#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zm_core/events.h"
#include "zm_ui/store.h"
#include "zm_ui/texts.h"

namespace zm_ui::state::splash {

inline constexpr const char* kCriticalErrorText = texts::kCriticalError;

// What the splash window shows while the start-up check runs.
class SplashStore : public Store {
  public:
    explicit SplashStore(UpdateQueue& updates, QObject* parent = nullptr)
        : Store(updates, parent) {}

    const std::string& text() const { return text_; }
    // Percent 0..100; absent until the first progress report, then always present.
    std::optional<std::uint8_t> progress() const { return progress_; }
    zm_core::StatusFlag status_flag() const { return status_flag_; }
    bool critical_error() const { return critical_error_; }

    // A progress report: the percent is capped at 100; an empty text keeps the old one.
    void apply_progress(std::uint8_t percent, const std::string& text);
    // A status report: text (also an empty one) and flag replace the old ones.
    void apply_status(zm_core::StatusFlag flag, const std::string& text);
    // The fatal start-up error: the text turns to the critical-error text for good.
    void set_critical_error();

  private:
    std::string text_ = texts::kLoading;
    std::optional<std::uint8_t> progress_;
    zm_core::StatusFlag status_flag_ = zm_core::StatusFlag::Normal;
    bool critical_error_ = false;
};

// The start-up task's update on a fatal start-up error.
inline void set_critical_error(SplashStore& store) {
    store.set_critical_error();
}

}  // namespace zm_ui::state::splash
