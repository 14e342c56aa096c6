#pragma once

#include <cstdint>
#include <string>

namespace zm_ui {
class AppContext;
}

// Store actions of the smoke states: each sets up what a control would, in one
// update, without sounds and without starting the real work.
namespace zm_ui::smoke {

void show_settings(AppContext& app);
// The settings dialog with a confirmation over it; its answer is discarded.
void show_confirm(AppContext& app, std::string title, std::string text, std::string confirm_label,
                  std::string cancel_label);
void show_support(AppContext& app);
void show_uninstall(AppContext& app, bool busy);
void show_image(AppContext& app, std::string url);
// The play panel shows a Microsoft sign-in; none runs.
void show_signing_in(AppContext& app);
// "zoomify" installing at 40 %.
void show_addon_progress(AppContext& app);
// "lambdynamiclights" installing, then its progress report of 42 %.
void show_addon_install(AppContext& app);
void expand_post(AppContext& app, std::uint64_t index);

}  // namespace zm_ui::smoke
