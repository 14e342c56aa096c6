#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zm_core/types.h"
#include "zm_logic/rich_text.h"
#include "zm_ui/store.h"
#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::news {

enum class NewsFeedState : std::uint8_t { NotLoaded, Empty, Loaded };

// One post as the news column draws it.
struct NewsPost {
    std::string title;  // markdown removed
    std::string date;   // as the feed gives it
    std::vector<zm_logic::markdown::MdBlock> preview;
    std::vector<zm_logic::markdown::MdBlock> body;
    // Each safe image with its 1-based place in the post's image list.
    std::vector<std::pair<std::uint32_t, std::string>> images;
    // The first image, when it is safe.
    std::optional<std::string> cover;
};

// The news feed; nothing loaded at first.
class NewsStore : public Store {
  public:
    explicit NewsStore(AppContext& app, QObject* parent = nullptr);

    NewsFeedState feed_state() const { return feed_state_; }
    // The posts of a Loaded feed, in the feed's order; empty otherwise.
    const std::vector<NewsPost>& posts() const { return posts_; }
    const std::unordered_set<std::uint64_t>& expanded() const { return expanded_; }
    bool loading() const { return loading_; }

    // Fetches the feed and converts it; while a load runs, a finished task.
    Task<> load();
    // The converted feed: replaces the posts and collapses them all.
    void apply_posts(std::vector<NewsPost> posts);
    // Expands or collapses a post; true when it is expanded afterwards.
    bool toggle_expanded(std::uint64_t index);
    // Collapses a post; notifies only when it was expanded.
    void collapse(std::uint64_t index);

  private:
    static Task<> load_task(AppContext& app, QPointer<NewsStore> store);

    AppContext& app_;
    NewsFeedState feed_state_ = NewsFeedState::NotLoaded;
    std::vector<NewsPost> posts_;
    std::unordered_set<std::uint64_t> expanded_;
    bool loading_ = false;
    std::uint64_t loads_ = 0;
};

// The preview's text: the content itself up to 200 UTF-16 units, else its
// first 200 units and "..." (a surrogate pair cut in half leaves U+FFFD).
std::string preview_text(std::string_view content);

}  // namespace zm_ui::state::news
