/*
 * Draws the news panel: a heading, a scrolling list of post cards and, when the list overflows, a
 * scrollbar. A store change refreshes the panel's own copy of the posts and drops what is
 * remembered by post index. Each render first advances a running scroll animation, then builds the
 * cards, with plain boxes for collapsed rows far from the viewport. A watcher compares the
 * finished layout with what the render assumed and asks for another if they differ. Collapsing a
 * post starts a timer that later scrolls its card into view.
 */
#include "views/news.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/markdown/markdown.h"
#include "views/news/scrollbar.h"
#include "views/observe.h"
#include "zm_ui/sounds.h"

namespace zm_ui::views::news {

namespace {

using draw::pct;
using draw::px;
using draw::Rgb;
using state::news::NewsFeedState;
using state::news::NewsPost;

constexpr float kPanelRadius = 20.0f;
constexpr float kListGap = 12.0f;
// Right padding of the list while it overflows, wider than the fitting one to leave room beside
// the scrollbar. Switching between them changes the card width by 10, which can change card
// heights as well.
constexpr float kOverflowPadding = 18.0f;
constexpr float kFittingPadding = 8.0f;
// The heading's gradient box.
constexpr float kTitleBoxWidth = 502.0f;
// The same 22 that render gives the heading as its height and line height.
constexpr float kTitleBoxHeight = 22.0f;
constexpr const char* kTitle = "Новости из Discord";
constexpr const char* kNoNews = "Новостей пока что нет";

const std::array<draw::Shadow, 2> kPanelShadows{
    {{0, 8, 32, 0, theme::kBlack.with_alpha(0.3f), false},
     {0, 1, 0, 0, theme::kWhite.with_alpha(0.03f), true}}};
constexpr std::array<draw::GradientStop, 2> kPanelFill{
    {{Rgb::hex(0x151515, 0.88f), 0.0f}, {Rgb::hex(0x111111, 0.92f), 1.0f}}};

// Compares posts in order, field by field. A field whose change should refresh the cards has to be
// part of this test, because an equal feed keeps the old copy and its caches.
bool same_feed(const std::vector<NewsPost>& a, const std::vector<NewsPost>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const NewsPost& x = a[i];
        const NewsPost& y = b[i];
        if (x.title != y.title || x.date != y.date || x.preview != y.preview || x.body != y.body ||
            x.images != y.images || x.cover != y.cover) {
            return false;
        }
    }
    return true;
}

// FNV-1a over the bytes of plain values.
class Fnv {
  public:
    // Hashes the raw bytes of the object, so it suits only types without padding or pointers to
    // content. The multiplication wraps around in 64 bits, as the hash intends.
    template <class T>
    void add(const T& value) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        for (std::size_t i = 0; i < sizeof value; ++i) {
            hash_ = (hash_ ^ bytes[i]) * 1099511628211ull;
        }
    }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

}  // namespace

// Finds how many columns of at least 150 fit with gaps of 12: n × 150 + (n − 1) × 12 ≤ width is
// the same as n ≤ (width + 12) / 162. A width of 500 gives 3 columns of (500 − 24) / 3, about
// 158.7. Very small widths still give one column at least 1 wide.
GridColumns grid_columns(float inner_width) {
    const int n = std::max(1, static_cast<int>(std::floor((inner_width + kListGap) / 162.0f)));
    const float width = std::max(
        1.0f, (inner_width - static_cast<float>(n - 1) * kListGap) / static_cast<float>(n));
    return {n, width};
}

// Finds the scroll position that brings a card into view with the least movement, or nothing if
// the list can stay. The card starts at top and is H high in list coordinates, s is the current
// scroll, V the viewport height and M the largest scroll.
std::optional<float> collapse_target(float top, float H, float s, float V, float M) {
    const float bottom = top + H;
    float target = 0.0f;
    if (top < s) {
        if (bottom > s + V) return std::nullopt;  // the card covers the viewport
        // The card starts above the view. With top 100, H 200, s 250 and V 400 it fits, so the
        // target is its top, 100. A taller card is aligned by its bottom edge.
        target = H <= V ? top : bottom - V;
    } else {
        if (bottom <= s + V) return std::nullopt;  // fully visible
        // The card ends below the view. With top 500, H 200, s 200 and V 400 its bottom, 700, lies
        // past 600, so the target is 700 − 400 = 300. A card taller than the view is aligned by
        // its top.
        target = H > V ? top : bottom - V;
    }
    target = std::clamp(target, 0.0f, std::max(M, 0.0f));
    // Checked after clamping, so a target the list cannot move towards starts no animation.
    if (std::abs(target - s) < 0.5f) return std::nullopt;
    return target;
}

float collapse_scroll_ms(float distance) {
    // The time grows with the square root of the distance: 400 px take about 333 ms. Up to 81 px
    // it stays at 150 ms, and from 900 px at 500 ms.
    return std::clamp(1000.0f * std::sqrt(std::abs(distance)) / 60.0f, 150.0f, 500.0f);
}

NewsPanel::NewsPanel(NewsPanelDeps deps, draw::Canvas& window, QObject* parent)
    : draw::View(parent),
      deps_(std::move(deps)),
      window_(window),
      scroll_anim_(draw::Anim::fresh(window.now(), 0.0f, draw::kEaseInOut)) {
    // Takes the store's present state at once, since the signal only reports later changes.
    on_news_store_change();
    if (auto* news = deps_.news.data()) {
        // The panel is the context object, so Qt drops the connection when either side is
        // destroyed.
        connect(news, &Store::changed, this, [this] {
            on_news_store_change();
            notify();
        });
    }
    repaint_on(deps_.images.data(), *this);
}

NewsPanel::~NewsPanel() = default;

void NewsPanel::on_news_store_change() {
    const auto* news = deps_.news.data();
    const NewsFeedState state = news ? news->feed_state() : NewsFeedState::NotLoaded;
    if (state != NewsFeedState::Loaded) {
        // Not loaded yet draws as loading.
        const FeedShown shown =
            state == NewsFeedState::Empty ? FeedShown::Empty : FeedShown::Loading;
        // Without a real change the function leaves before the caches are cleared. A store signal
        // for anything other than the feed therefore keeps the cards' measurements.
        if (feed_ == shown) return;
        feed_ = shown;
        posts_.reset();
    } else {
        if (feed_ == FeedShown::Loaded && posts_ && same_feed(*posts_, news->posts())) return;
        feed_ = FeedShown::Loaded;
        posts_ = std::make_shared<const std::vector<NewsPost>>(news->posts());
    }
    // The new generation marks the row heights as unknown, so the next render builds every card.
    // The containers below hold data by post index and would otherwise apply to different posts.
    ++feed_generation_;
    activated_.clear();
    last_cover_.clear();
    text_memos_.clear();
}

// The child bounds do not include the scroll, so the offset is added before comparing. A row that
// has not been laid out counts as far.
bool NewsPanel::near_viewport(std::uint64_t index) const {
    const auto bounds = scroll_->child_bounds(index);
    if (!bounds) return false;
    const QRectF shown = bounds->translated(0, scroll_->offset().y());
    const QRectF reach = scroll_->viewport().adjusted(0, -kNearMargin, 0, kNearMargin);
    return shown.top() < reach.bottom() && reach.top() < shown.bottom();
}

// Sums up the layout facts that render depends on: overflow, number of children, which rows are
// near, and their sizes. Sizes are rounded to whole pixels, so shifts too small to change the
// rounding do not ask for a render.
std::uint64_t NewsPanel::layout_signature() const {
    Fnv h;
    h.add(scroll_->max_offset().y() > 0.5);
    h.add(static_cast<std::uint64_t>(scroll_->child_count()));
    const std::size_t count = posts_ ? posts_->size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        h.add(near_viewport(i));
        if (const auto b = scroll_->child_bounds(i)) {
            h.add(std::lround(b->width()));
            h.add(std::lround(b->height()));
        }
    }
    return h.value();
}

// Moves the list one step along the animation. Offsets are negative when scrolled down, hence the
// changes of sign.
void NewsPanel::step_scroll_anim(draw::Canvas& window) {
    if (!scroll_anim_active_) return;
    const QPointF offset = scroll_->offset();
    // If the list is more than a pixel away from where the last step put it, something else moved
    // it, and the animation gives way.
    if (std::abs(static_cast<float>(-offset.y()) - scroll_anim_last_) > 1.0f) {
        // Scrolled by hand meanwhile.
        scroll_anim_active_ = false;
        return;
    }
    const draw::Instant now = window.now();
    const float value = scroll_anim_.value(now);
    scroll_->set_offset(QPointF(offset.x(), -value));
    scroll_anim_last_ = value;
    if (scroll_anim_.is_running(now)) {
        window.request_animation_frame();
    } else {
        scroll_anim_active_ = false;
    }
}

draw::Element NewsPanel::render(draw::Canvas& window) {
    // Comes first, so that the signature and the choice of near rows below use this frame's scroll
    // position.
    step_scroll_anim(window);
    const bool overflowing = scroll_->max_offset().y() > 0.5;
    *layout_signature_ = layout_signature();

    if (!title_runs_) {
        title_runs_.emplace();
        const std::string title = kTitle;
        // Computed once, as title and box are constant. Each run takes the byte length of one
        // character, so together the runs cover the whole title; a Cyrillic letter takes 2 bytes.
        for (const auto& [range, colour] : markdown::layout_animated_glyphs(
                 title, draw::kInterfaceFamily, 600.0f, false, window.text_system(), 18.0f,
                 kTitleBoxWidth, kTitleBoxHeight)) {
            title_runs_->emplace_back(range.second - range.first, draw::kInterfaceFamily, 600.0f,
                                      colour.hsla());
        }
    }

    draw::FillCanvas ground;
    ground.fills.push_back(draw::Fill::linear(145.0f, kPanelFill));
    ground.shadows.assign(kPanelShadows.begin(), kPanelShadows.end());
    ground.radius = kPanelRadius;
    ground.outset = 1.0f;
    draw::Element background = draw::fill_canvas(std::move(ground));
    background.inset_0();

    draw::Element heading = draw::styled_text(kTitle, *title_runs_);
    heading.flex_none()
        .w(pct(100))
        .h(px(22))
        .mb(20)
        .text_size(18)
        .font_weight(600)
        .line_height(22)
        .text_colour(theme::kText.hsla());

    // While the feed is loading neither branch below applies and the list stays without children.
    draw::Element list = draw::div();
    list.id("news-list")
        .size_full()
        .overflow_y_scroll(scroll_)
        .flex_col()
        .gap(kListGap)
        .padding({0, overflowing ? kOverflowPadding : kFittingPadding, 0, 0});
    list.style().overflow_x_hidden = true;
    if (feed_ == FeedShown::Empty) {
        draw::Element empty = draw::div();
        empty.flex_1().flex_col().items_center().justify_center().pad(40).text_colour(
            theme::kMutedText.hsla());
        empty.child(
            draw::svg_icon("icons/file-text-empty.svg", 48, theme::kMutedText.with_alpha(0.5f))
                .mb(16));
        draw::Element caption = draw::text(kNoNews);
        caption.text_size(14).line_height(18).text_align(draw::TextAlign::Center);
        empty.child(std::move(caption));
        list.child(std::move(empty));
    } else if (feed_ == FeedShown::Loaded && posts_) {
        const auto* news = deps_.news.data();
        // Rows laid out for this feed at this width keep their height: one far
        // from the viewport is drawn by nobody, so a box of that height stands
        // in for it and a long feed renders only what can show.
        const bool rows_known = laid_out_feed_ == feed_generation_;
        // Has to subtract the same right padding that the list was given above, or no laid-out row
        // would match the width.
        const double card_width =
            scroll_->viewport().width() - (overflowing ? kOverflowPadding : kFittingPadding);
        for (std::size_t i = 0; i < posts_->size(); ++i) {
            const bool expanded = news && news->expanded().contains(i);
            const auto laid = scroll_->child_bounds(i);
            // An expanded post is always built in full. The width check matters because a row
            // measured at another width may wrap differently and have another height.
            if (rows_known && !expanded && laid && std::abs(laid->width() - card_width) < 0.5 &&
                !near_viewport(i)) {
                // Each post adds exactly one child, card or box, because child_bounds(i) is read
                // as the bounds of post i.
                draw::Element far = draw::div();
                far.flex_none().w(pct(100)).h(px(static_cast<float>(laid->height())));
                list.child(std::move(far));
                continue;
            }
            list.child(card(i, (*posts_)[i], expanded, window));
        }
    }
    laid_out_feed_ = feed_generation_;

    // Asks for one more render when layout shows that cards came near the
    // viewport, that the list started or stopped overflowing, or that cards
    // changed size.
    draw::Element watch = draw::layout_watch(
        [panel = QPointer<NewsPanel>(this), seen = layout_signature_](draw::Canvas&) {
            // The stored signature is updated before notifying, so the same layout does not ask
            // twice. The pointer guards against a panel destroyed before layout runs.
            if (panel && panel->layout_signature() != *seen) {
                *seen = panel->layout_signature();
                panel->notify();
            }
        });

    draw::Element wrapper = draw::div();
    // A minimum height of 0 lets the wrapper shrink below its content, so the list scrolls instead
    // of stretching the panel.
    wrapper.relative().flex_col().flex_1().min_h(px(0)).w(pct(100)).child(std::move(list));
    if (overflowing) {
        wrapper.child(scrollbar::scrollbar("news-scrollbar", scroll_,
                                           scrollbar::ScrollbarStyle::ACCENT, window));
    }
    wrapper.child(std::move(watch));

    draw::Element root = draw::div();
    root.id("news-section")
        .relative()
        .size_full()
        .flex_col()
        .overflow_hidden()
        .pad(24)
        .border(1, theme::kBorder.hsla())
        .rounded(kPanelRadius)
        .shadows(draw::outer_box_shadows(kPanelShadows))
        .child(std::move(background))
        .child(std::move(heading))
        .child(std::move(wrapper));
    return root;
}

// Ignores a click that on_link has just handled, so following a link inside a card does not also
// fold it. The exchange clears the stamp, so one link click holds back at most one toggle.
void NewsPanel::toggle_post(std::uint64_t index) {
    const auto link_click = std::exchange(*last_link_click_, std::nullopt);
    if (link_click && window_.now() - *link_click < kLinkClickGuard) return;
    if (deps_.play_sound) deps_.play_sound(sound::SoundKind::Click);
    auto* news = deps_.news.data();
    if (!news) return;
    // True is taken as now expanded; only a collapse can leave the list scrolled away from the
    // card.
    if (news->toggle_expanded(index)) {
        activated_.insert(index);
    } else {
        schedule_collapse_scroll(index);
    }
}

void NewsPanel::collapse_post(std::uint64_t index) {
    if (deps_.play_sound) deps_.play_sound(sound::SoundKind::Click);
    if (auto* news = deps_.news.data()) news->collapse(index);
    schedule_collapse_scroll(index);
}

// The scope, if there is an update queue, lasts until the function returns and so spans both
// changes. The address is set first, so it is in place when the viewer opens.
void NewsPanel::open_image(const std::string& url) {
    auto* overlay = deps_.overlay.data();
    if (!overlay) return;
    std::optional<UpdateQueue::Scope> scope;
    if (deps_.updates) scope.emplace(deps_.updates->begin());
    overlay->set_viewer_url(url);
    overlay->open(state::overlay::ModalKind::ImageViewer);
}

// Stamps the time for every kind of target, so clicking one that leads nowhere does not toggle the
// card either.
void NewsPanel::on_link(const zm_logic::markdown::LinkTarget& target) {
    *last_link_click_ = window_.now();
    // Dialog targets lead nowhere in news.
    if (target.kind != zm_logic::markdown::LinkTarget::Kind::Href) return;
    if (deps_.open_url) deps_.open_url(target.text);
}

// The card's bounds are read when the timer fires, not now, so they include layouts made during
// the delay.
void NewsPanel::schedule_collapse_scroll(std::uint64_t index) {
    // Replacing the timer cancels one still waiting.
    collapse_task_ = window_.time().call_at(window_.now() + kCollapseScrollDelay,
                                            [this, index] { run_collapse_scroll(index); });
}

void NewsPanel::run_collapse_scroll(std::uint64_t index) {
    collapse_task_ = {};
    const auto card = scroll_->child_bounds(index);
    if (!card) return;
    // Subtracting the viewport's top turns the bounds into list coordinates, where 0 is the start
    // of the list, as collapse_target expects.
    const float top = static_cast<float>(card->top() - scroll_->viewport().top());
    const float s = static_cast<float>(-scroll_->offset().y());
    const auto target = collapse_target(top, static_cast<float>(card->height()), s,
                                        static_cast<float>(scroll_->viewport().height()),
                                        static_cast<float>(scroll_->max_offset().y()));
    if (!target) return;
    // With reduced motion the list jumps to the target, and an animation still running is stopped
    // so that it cannot pull the list back.
    if (window_.reduce_motion()) {
        scroll_->set_offset(QPointF(scroll_->offset().x(), -*target));
        scroll_anim_active_ = false;
        window_.schedule_frame();
        return;
    }
    const draw::Instant now = window_.now();
    scroll_anim_ = draw::Anim::fresh(now, collapse_scroll_ms(*target - s), draw::kEaseInOut);
    // The first call places the animation at the current scroll, the second starts the movement
    // from there to the target.
    scroll_anim_.animate_to(now, s, true);
    scroll_anim_.animate_to(now, *target, false);
    scroll_anim_active_ = true;
    // Set to the current position, so that the first step does not take the list for scrolled by
    // hand. The notify below brings the render that makes this step.
    scroll_anim_last_ = s;
    notify();
}

}  // namespace zm_ui::views::news
