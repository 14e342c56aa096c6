#pragma once

#include "zm_progress_titles/titles.h"

namespace zm_core {

// The titles of the launch progress events, for the interface that tells them apart.
namespace progress_titles = zm_progress_titles;

}  // namespace zm_core
