#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zm_core/types.h"
#include "zm_ui/state/news.h"

namespace zm_ui::state::news {

// One feed item in display form. Pure: safe on any thread.
NewsPost convert_post(const zm_core::NewsItem& item);
std::vector<NewsPost> convert_posts(const std::vector<zm_core::NewsItem>& items);

}  // namespace zm_ui::state::news
