/*
 * The returned callback keeps a reference to the context, which must outlive it.
 */
#include "views/sound_player.h"

#include "zm_ui/app_context.h"
#include "zm_ui/sounds.h"

namespace zm_ui::views {

PlaySound sound_player(AppContext& app) {
    return [&app](sound::SoundKind kind) { sound::play(app.sounds(), kind); };
}

}  // namespace zm_ui::views
