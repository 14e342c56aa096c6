#pragma once

#include <functional>
#include <optional>

#include "zm_rt/task.h"

namespace zm_sync {

// The launch's answer to "is there a suitable system Java (21 or newer)?",
// which the Java stage awaits. The detection itself lives with the launch; the
// sync only takes its answer, or a blocking check to run beside the first
// stages. A detection that ended without an answer counts as no.
class JavaReady {
  public:
    static JavaReady known(bool found);
    static JavaReady pending(zm_rt::JoinHandle<bool> detection);
    // Starts `suitable_system_java` on the runtime's blocking pool at once.
    static JavaReady spawn_check(zm_rt::Executor ex, std::function<bool()> suitable_system_java);

    // Waits for the detection once; later calls repeat its answer.
    zm_rt::Awaitable<bool> wait();

  private:
    std::optional<bool> answer_;
    zm_rt::JoinHandle<bool> detection_;
};

}  // namespace zm_sync
