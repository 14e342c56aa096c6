/*
 * Hands out a callable that opens links through the core, doing nothing without a backend.
 */
#include "views/url_opener.h"

#include <memory>
#include <utility>

#include "zm_ui/app_context.h"

namespace zm_ui::views {

OpenUrl url_opener(AppContext& app) {
    return [&app](std::string url) {
        auto backend = app.stores().backend;
        if (!backend) return;
        // The lambda captures nothing: parameters live in the coroutine frame, captures would die
        // with the temporary.
        app.detach([](AppContext& ctx, std::shared_ptr<zm_core::LauncherBackend> core,
                      std::string link) -> Task<> {
            co_await ctx.wait(core->open_external_url(std::move(link)));
        }(app, std::move(backend), std::move(url)));
    };
}

}  // namespace zm_ui::views
