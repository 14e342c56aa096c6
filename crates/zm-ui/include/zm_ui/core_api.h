#pragma once

// The core's command interface for the interface's code.
#include "zm_core/backend.h"  // IWYU pragma: export
