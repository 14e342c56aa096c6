#pragma once

#include <thread>

namespace zm_ui {

// Reads the system's font configuration on a thread of its own while the
// application object is made. Qt's font database would otherwise read it on
// the interface thread when the first font is added, before the splash can
// show. The warm-up owns its thread: wait() or the destructor joins it. Should
// the thread not start, Qt reads the configuration itself, as before.
class FontSystemWarmUp {
  public:
    FontSystemWarmUp();
    ~FontSystemWarmUp();
    FontSystemWarmUp(const FontSystemWarmUp&) = delete;
    FontSystemWarmUp& operator=(const FontSystemWarmUp&) = delete;

    // Before the interface adds its fonts, so that Qt never reads the
    // configuration a second time beside the warm-up.
    void wait();

  private:
    std::thread thread_;
};

}  // namespace zm_ui
