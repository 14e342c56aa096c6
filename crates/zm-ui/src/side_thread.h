#pragma once

#include <system_error>
#include <utility>

#include "zm_platform/joining_thread.h"
#include "zm_platform/thread_name.h"

namespace zm_ui {

// Runs `work` on a named thread of its own and hands the thread to the caller,
// who owns it: join it before using what the work made (it also joins
// when dropped). Should no thread start, the work runs here and then the
// returned thread is empty, so that the caller's join is simply skipped.
template <class Work>
zm_platform::JoiningThread run_on_side_thread(const char* name, Work work) {
    try {
        return zm_platform::JoiningThread([name, work]() mutable {
            zm_platform::set_current_thread_name(name);
            work();
        });
    } catch (const std::system_error&) {
        work();
        return {};
    }
}

}  // namespace zm_ui
