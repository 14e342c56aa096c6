#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "draw/anim.h"
#include "views/url_opener.h"
#include "views/view_deps.h"
#include "zm_logic/rich_text.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/scroll.h"
#include "zm_ui/draw/time.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/images/image.h"
#include "zm_ui/state/images.h"
#include "zm_ui/state/news.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/store.h"

namespace zm_ui::views::markdown {
struct Memo;
}

namespace zm_ui::views::news {

// What the news column reads and starts.
struct NewsPanelDeps {
    QPointer<state::news::NewsStore> news;
    QPointer<state::images::ImageCache> images;
    QPointer<state::overlay::OverlayStore> overlay;
    // Groups the overlay's two changes when a picture opens.
    UpdateQueue* updates = nullptr;
    PlaySound play_sound;
    OpenUrl open_url;
};

// The panel's copy of the feed.
enum class FeedShown : std::uint8_t { Loading, Empty, Loaded };

// Covers are fetched for posts this close to the list's viewport.
inline constexpr float kNearMargin = 200.0f;
// A card click this soon after a link click inside it is the link's.
inline constexpr auto kLinkClickGuard = std::chrono::milliseconds(50);
// The wait before a collapsed card is scrolled into view.
inline constexpr auto kCollapseScrollDelay = std::chrono::milliseconds(100);

// The grid of an expanded post's pictures for an inner width W: columns
// max(1, floor((W + 12) / 162)), each (W − gaps) / n wide, at least 1.
struct GridColumns {
    int count = 1;
    float width = 1.0f;
};
GridColumns grid_columns(float inner_width);

// Where the collapse scroll goes for a card at top … top + H (content
// coordinates) in a viewport of V scrolled by s with maximum M; none when the
// card is already where it should be.
std::optional<float> collapse_target(float top, float H, float s, float V, float M);

// How long the collapse scroll takes for a distance d: clamp(1000 √d / 60, 150, 500) ms.
float collapse_scroll_ms(float distance);

// The news column: the heading and a scrolling list of post cards that expand
// to the whole text and a grid of pictures.
class NewsPanel : public draw::View {
    Q_OBJECT

  public:
    NewsPanel(NewsPanelDeps deps, draw::Canvas& window, QObject* parent = nullptr);
    ~NewsPanel() override;

    draw::Element render(draw::Canvas& window) override;

    const std::shared_ptr<draw::ScrollHandle>& scroll() const { return scroll_; }
    const std::unordered_set<std::uint64_t>& activated() const { return activated_; }
    std::size_t covers_kept() const { return last_cover_.size(); }
    bool scroll_anim_active() const { return scroll_anim_active_; }

    // The click handlers.
    void toggle_post(std::uint64_t index);
    void collapse_post(std::uint64_t index);
    void open_image(const std::string& url);
    void on_link(const zm_logic::markdown::LinkTarget& target);

  private:
    void on_news_store_change();
    void schedule_collapse_scroll(std::uint64_t index);
    void run_collapse_scroll(std::uint64_t index);
    void step_scroll_anim(draw::Canvas& window);
    // Whether a card lies within the near margin of the viewport, as last laid out.
    bool near_viewport(std::uint64_t index) const;
    std::uint64_t layout_signature() const;
    draw::Element card(std::uint64_t index, const state::news::NewsPost& post, bool expanded,
                       draw::Canvas& window);
    draw::Element image_grid(std::uint64_t index, const state::news::NewsPost& post,
                             draw::Canvas& window);
    std::optional<images::SharedImage> cover_for(std::uint64_t index,
                                                 const state::news::NewsPost& post, bool expanded,
                                                 float scale);

    NewsPanelDeps deps_;
    draw::Canvas& window_;
    FeedShown feed_ = FeedShown::Loading;
    std::shared_ptr<const std::vector<state::news::NewsPost>> posts_;
    // Counts the feeds shown; the one the list was last rendered with (its
    // rows' bounds are of it).
    std::uint64_t feed_generation_ = 0;
    std::uint64_t laid_out_feed_ = 0;
    std::optional<std::vector<draw::TextRun>> title_runs_;
    draw::Anim scroll_anim_;
    bool scroll_anim_active_ = false;
    float scroll_anim_last_ = 0.0f;
    draw::TimerHandle collapse_task_;
    std::shared_ptr<draw::ScrollHandle> scroll_ = std::make_shared<draw::ScrollHandle>();
    std::unordered_set<std::uint64_t> activated_;
    std::unordered_map<std::uint64_t, images::SharedImage> last_cover_;
    // Each post text's measurement, by its element id, for this feed.
    std::unordered_map<std::string, std::shared_ptr<markdown::Memo>> text_memos_;
    std::shared_ptr<std::uint64_t> layout_signature_ = std::make_shared<std::uint64_t>(0);
    std::shared_ptr<std::optional<draw::Instant>> last_link_click_ =
        std::make_shared<std::optional<draw::Instant>>();
};

}  // namespace zm_ui::views::news
