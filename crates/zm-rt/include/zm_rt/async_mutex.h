#pragma once

#include "zm_rt/semaphore.h"

namespace zm_rt {

// A mutex held across awaits (settings saves, add-on operations). Lock order is
// first come, first served; a cancelled waiter leaves the queue.
class AsyncMutex {
  public:
    using Guard = Semaphore::Permit;

    Awaitable<Guard> lock() { return sem_.acquire(); }
    bool is_locked() const { return sem_.available() == 0; }

  private:
    Semaphore sem_{1};
};

}  // namespace zm_rt
