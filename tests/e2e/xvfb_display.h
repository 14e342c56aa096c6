#pragma once

#include <sys/types.h>

#include <string>

namespace zm_e2e {

// A private X server (Xvfb) for one test, when the machine has one: the
// launcher then runs on a real windowing platform, where hiding and showing
// a window is the window system's business.
class XvfbDisplay {
  public:
    XvfbDisplay();
    // Stops the server and waits for it.
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N" once the server is up; empty when there is no Xvfb or it failed.
    const std::string& display() const { return display_; }
    // Why there is no display, when there is none.
    const std::string& missing_reason() const { return missing_reason_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string missing_reason_;
};

}  // namespace zm_e2e
