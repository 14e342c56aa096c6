#pragma once

#include <memory>

#include "zm_rt/future.h"

class QObject;

namespace zm_ui {

// Hands work from any thread to the Qt main thread. Core futures complete on the
// runtime's threads; their continuations come here. Work posted after close()
// (or after this object is gone) is dropped, so a late core task cannot reach a
// torn-down interface.
class MainThread {
  public:
    // Call on the main thread once the QApplication exists.
    MainThread();
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    // A poster for zm_rt::Future::then; safe to copy to and call from any thread.
    zm_rt::Poster poster() const;

    // Drops everything posted from now on.
    void close();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zm_ui
