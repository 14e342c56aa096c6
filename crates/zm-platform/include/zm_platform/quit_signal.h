#pragma once

#include <chrono>

// SIGTERM and SIGINT ask the launcher to quit in order instead of ending it.
namespace zm_platform::quit_signal {

// Routes both signals into a self-pipe. Call once, early, on the main thread.
bool install();

// True once a quit signal has arrived (waiting up to `timeout` for it).
bool wait_for(std::chrono::milliseconds timeout);

// Sleeps for `duration` unless a quit signal arrives first (or already has): then
// returns false at once. Before install it only sleeps.
bool sleep_unless_quit(std::chrono::milliseconds duration);

// Blocks until a quit signal arrives (at once if one already has).
void wait();

// Readable once a quit signal has arrived, for event loops to watch; -1 before install.
int fd();

}  // namespace zm_platform::quit_signal
