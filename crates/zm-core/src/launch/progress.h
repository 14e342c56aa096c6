#pragma once

#include "event_service.h"
#include "zm_core/events.h"
#include "zm_sync/progress.h"

namespace zm_core::launch {

// The launch progress event of one report: the stage's title (or the report's
// detail), subtitle, phase and flags; the per cent is 100 while launching.
event::LaunchProgress launch_progress_of(zm_sync::SyncProgress progress);

// Sends the report to every subscriber as a launch progress event.
void emit_progress(EventService& events, zm_sync::SyncProgress progress);

}  // namespace zm_core::launch
