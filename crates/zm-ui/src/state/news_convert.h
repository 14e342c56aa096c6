#pragma once

#include <cstdint>
#include <vector>

#include "zm_core/types.h"
#include "zm_ui/state/news.h"
#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::news {

// One feed item's plain parts (title, date, images, cover); its two renderings
// are left empty.
NewsPost plain_post(const zm_core::NewsItem& item);

// The posts of a feed, their previews and bodies rendered on the converter's
// thread; `load` keeps this feed's requests apart from any other.
CallbackAwaiter<std::vector<NewsPost>> convert_feed(AppContext& app,
                                                    std::vector<zm_core::NewsItem> items,
                                                    std::uint64_t load);

}  // namespace zm_ui::state::news
