#include "zm_core/self_update_step.h"

namespace zm_core::startup {

zm_rt::Awaitable<std::expected<SelfUpdateStep, std::string>> check_self_update(
    std::shared_ptr<CoreState>, nlohmann::ordered_json, zm_security::LauncherVersionResponse) {
    co_return SelfUpdateStep{};
}

}  // namespace zm_core::startup
