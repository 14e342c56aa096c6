#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>

namespace zm_ui::testing {

// Runs the interface thread's queue until `done` holds (or a generous limit
// passes), for tests whose answers come from a real core on other threads.
template <class Done>
bool spin_until(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace zm_ui::testing
