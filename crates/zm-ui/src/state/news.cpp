/*
 * Loads the news feed and tracks which posts are expanded. load fetches the items, convert_feed
 * renders them, and apply_posts swaps in the finished posts.
 */
#include "zm_ui/state/news.h"

#include <algorithm>

#include "state/news_convert.h"
#include "zm_ui/app_context.h"

namespace zm_ui::state::news {

NewsStore::NewsStore(AppContext& app, QObject* parent) : Store(app.updates(), parent), app_(app) {}

Task<> NewsStore::load() {
    // A call during a running load gets a finished task, so awaiting it does not mean the feed is
    // there.
    if (loading_) return []() -> Task<> { co_return; }();
    loading_ = true;
    return load_task(app_, this);
}

Task<> NewsStore::load_task(AppContext& app, QPointer<NewsStore> store) {
    auto backend = app.stores().backend;
    auto items = co_await app.wait(backend->fetch_news());
    if (!store) co_return;
    // Both renderings of every post are built on the converter's thread: a
    // long feed would otherwise hold up whole frames.
    auto converting = convert_feed(app, std::move(items), ++store->loads_);
    auto posts = co_await converting;
    if (store) store->apply_posts(std::move(posts));
}

void NewsStore::apply_posts(std::vector<NewsPost> posts) {
    auto scope = update();
    loading_ = false;
    // Expanded posts are remembered by index, which would point at different posts in the new
    // feed.
    expanded_.clear();
    feed_state_ = posts.empty() ? NewsFeedState::Empty : NewsFeedState::Loaded;
    posts_ = std::move(posts);
    notify();
}

bool NewsStore::toggle_expanded(std::uint64_t index) {
    auto scope = update();
    // erase returns 0 when the post was collapsed, and only then is it inserted; the result is the
    // new state.
    const bool expanded = expanded_.erase(index) == 0;
    if (expanded) expanded_.insert(index);
    notify();
    return expanded;
}

void NewsStore::collapse(std::uint64_t index) {
    auto scope = update();
    if (expanded_.erase(index) != 0) notify();
}

}  // namespace zm_ui::state::news
