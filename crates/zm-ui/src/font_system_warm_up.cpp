#include "zm_ui/font_system_warm_up.h"

#include <system_error>

#include "zm_ui/platform.h"

namespace zm_ui {

FontSystemWarmUp::FontSystemWarmUp() {
    try {
        thread_ = std::thread([] { platform::prepare_font_system(); });
    } catch (const std::system_error&) {
        // No thread to spare: Qt reads the configuration when it needs it.
    }
}

FontSystemWarmUp::~FontSystemWarmUp() {
    wait();
}

void FontSystemWarmUp::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace zm_ui
