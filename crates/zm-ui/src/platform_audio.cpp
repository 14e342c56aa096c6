/*
 * Turns an audio error into one line of text, with a fixed wording for a missing device that
 * carries no detail.
 */
#include "zm_ui/platform_audio.h"

namespace zm_ui::platform {

std::string AudioError::display() const {
    if (kind == Kind::NoDevice) return detail.empty() ? std::string("no output device") : detail;
    return std::string("audio system unavailable: ").append(detail);
}

}  // namespace zm_ui::platform
