/*
 * Owns the running Core: start() builds it or passes back its error text, backend() shares it as a
 * LauncherBackend, and destruction stops it. A backend pointer still held afterwards keeps the
 * stopped Core object alive.
 */
#include "zm_core/core_service.h"

#include "core.h"

namespace zm_core {

std::expected<CoreService, std::string> CoreService::start(CoreConfig config) {
    auto core = Core::start(std::move(config));
    if (!core) return std::unexpected(std::move(core.error()));
    return CoreService(std::move(*core));
}

CoreService::CoreService(std::shared_ptr<Core> core) : core_(std::move(core)) {}

CoreService::CoreService(CoreService&&) noexcept = default;
CoreService& CoreService::operator=(CoreService&&) noexcept = default;

CoreService::~CoreService() {
    stop();
}

std::shared_ptr<LauncherBackend> CoreService::backend() const {
    return core_;
}

void CoreService::stop() {
    // Can run twice, by hand and again from the destructor, so Core::stop() has to bear repeated
    // calls. A moved-from service has no core to stop.
    if (core_) core_->stop();
}

}  // namespace zm_core
