/*
 * Keeps the splash screen's progress, status text and error flags, with one notification for each
 * update.
 */
#include "zm_ui/state/splash.h"

#include <algorithm>

namespace zm_ui::state::splash {

void SplashStore::apply_progress(std::uint8_t percent, const std::string& text) {
    auto scope = update();
    // Values over 100 are cut to 100. An empty text leaves the last one showing.
    progress_ = std::min<std::uint8_t>(percent, 100);
    if (!text.empty()) text_ = text;
    notify();
}

void SplashStore::apply_status(zm_core::StatusFlag flag, const std::string& text) {
    auto scope = update();
    text_ = text;
    status_flag_ = flag;
    notify();
}

void SplashStore::set_critical_error() {
    auto scope = update();
    text_ = kCriticalErrorText;
    status_flag_ = zm_core::StatusFlag::Error;
    critical_error_ = true;
    notify();
}

}  // namespace zm_ui::state::splash
