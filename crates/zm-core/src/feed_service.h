#pragma once

#include "content/feed_source.h"

namespace zm_core {

// News, changelogs and the installed game version: the launcher API they are
// read from.
using FeedService = content::FeedSource;

}  // namespace zm_core
