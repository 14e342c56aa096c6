#pragma once

// The core's command interface for the interface's code. The core's event bus
// has a member named `emit`, which Qt defines as a keyword macro: its headers
// are read with the macro set aside, whatever was included before.
#pragma push_macro("emit")
#undef emit
#include "zm_core/backend.h"  // IWYU pragma: export
#pragma pop_macro("emit")
