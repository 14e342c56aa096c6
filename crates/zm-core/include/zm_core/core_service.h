#pragma once

#include <expected>
#include <memory>
#include <string>

#include "zm_core/backend.h"
#include "zm_core/config.h"

namespace zm_core {

class Core;

// The entry's handle of the core: started once before the interface, stopped
// once after it has returned.
class CoreService {
  public:
    // Builds the runtime, the HTTP clients and the shared state. Fails with the
    // text the entry logs after "[App] Core failed to start: ".
    static std::expected<CoreService, std::string> start(CoreConfig config);

    CoreService(CoreService&&) noexcept;
    CoreService& operator=(CoreService&&) noexcept;
    // Stops the core when stop() has not run.
    ~CoreService();

    // The command interface for the user interface.
    std::shared_ptr<LauncherBackend> backend() const;

    // The shut-down, in this order: background work is cancelled, the hash cache
    // is saved, the runtime stops (every task ends). Idempotent; commands called
    // afterwards never complete.
    void stop();

  private:
    explicit CoreService(std::shared_ptr<Core> core);

    std::shared_ptr<Core> core_;
};

}  // namespace zm_core
