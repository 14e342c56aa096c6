// The news column's post cards: cover, shade, veil, title row, rich text and,
// for an expanded post, its picture grid.

#include <QPointer>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/markdown/markdown.h"
#include "views/news.h"
#include "views/remote_image.h"

namespace zm_ui::views::news {

namespace {

using draw::pct;
using draw::px;
using draw::Rgb;
using images::ImageFit;
using images::round_u32;
using state::images::ImageState;
using state::news::NewsPost;

constexpr float kCardRadius = 14.0f;
// Layout height of a grid cell. image_grid asks the cache for pictures 148 high, this height less
// two 1 px borders, so a change here must be carried over to that literal.
constexpr float kTileHeight = 150.0f;
// grid_columns works with the same 12 px gap. If the two differ, the columns and gaps no longer
// add up to the card's inner width.
constexpr float kGridGap = 12.0f;
// Two 1 px borders and two 22 px paddings.
constexpr float kCardFrame = 46.0f;
// The list's viewport width before the first layout.
constexpr float kFirstListWidth = 502.0f;

// Both stops are translucent so that the cover drawn beneath shows through; the pair for a card
// without a cover is darker and nearly opaque.
constexpr std::array<draw::GradientStop, 2> kShadeWithCover{
    {{Rgb::hex(0x1e1e28, 0.8f), 0.0f}, {Rgb::hex(0x323246, 0.7f), 1.0f}}};
constexpr std::array<draw::GradientStop, 2> kShadeWithout{
    {{Rgb::hex(0x191919, 0.9f), 0.0f}, {Rgb::hex(0x111111, 0.95f), 1.0f}}};
const std::array<draw::Shadow, 1> kCardRest{{{0, 4, 16, 0, theme::kBlack.with_alpha(0.2f), false}}};
const std::array<draw::Shadow, 2> kCardHover{
    {{0, 8, 24, 0, theme::kBlack.with_alpha(0.3f), false},
     {0, 0, 0, 1, theme::kAccent.with_alpha(0.1f), false}}};
const std::array<draw::Shadow, 1> kTileHover{
    {{0, 4, 12, 0, theme::kAccent.with_alpha(0.3f), false}}};

// Joins a name and a number, as in "news-item" and 3 giving "news-item-3". These ids key hover
// state and animations from one render to the next, so each kind of element needs its own name.
std::string news_id(std::string_view name, std::uint64_t n) {
    std::string id(name);
    id += '-';
    id += std::to_string(n);
    return id;
}

// FNV-1a over the blocks' texts, kinds and styles: stable from run to run.
class BlockHash {
  public:
    // The extra 0xff round closes each string, so "ab" then "c" hashes differently from "a" then
    // "bc". UTF-8 text cannot contain that byte.
    void add(std::string_view bytes) {
        for (const unsigned char c : bytes) hash_ = (hash_ ^ c) * 1099511628211ull;
        hash_ = (hash_ ^ 0xffu) * 1099511628211ull;
    }
    // The five style flags go in as bytes of 0 or 1 after the text, so making a word bold changes
    // the hash though its letters stay the same.
    void add_runs(const std::vector<zm_logic::markdown::MdSpan>& runs) {
        for (const auto& span : runs) {
            add(span.text);
            const char flags[] = {static_cast<char>(span.bold), static_cast<char>(span.italic),
                                  static_cast<char>(span.strike), static_cast<char>(span.spoiler),
                                  static_cast<char>(span.accent)};
            add(std::string_view(flags, sizeof flags));
            if (span.link) add(span.link->text);
        }
    }
    // Walks nested items depth first. The "item" marker goes in before the runs, so even an item
    // with no text changes the hash.
    void add_items(const std::vector<zm_logic::markdown::MdListItem>& items) {
        for (const auto& item : items) {
            add("item");
            add_runs(item.runs);
            add_items(item.children);
        }
    }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

// A tag goes in before each block's content, so the same words as a heading and as a paragraph
// hash apart. The closing word does the same for a post whose preview equals its body, since card
// lays the two out with different presets.
std::uint64_t blocks_hash(const std::vector<zm_logic::markdown::MdBlock>& blocks, bool expanded) {
    namespace md = zm_logic::markdown;
    BlockHash h;
    for (const auto& block : blocks) {
        if (const auto* heading = std::get_if<md::Heading>(&block)) {
            h.add("h" + std::to_string(heading->level));
            h.add_runs(heading->runs);
        } else if (const auto* para = std::get_if<md::Paragraph>(&block)) {
            h.add("p");
            for (const auto& line : para->lines) h.add_runs(line);
        } else if (const auto* list = std::get_if<md::List>(&block)) {
            h.add("l");
            h.add_items(list->items);
        } else if (const auto* quote = std::get_if<md::Quote>(&block)) {
            h.add("q");
            h.add_runs(quote->runs);
        }
    }
    h.add(expanded ? "expanded" : "collapsed");
    return h.value();
}

}  // namespace

// Picks the cover to draw now. A fresh picture needs an activated card, bounds from the last
// layout and a live cache; failing any of these, or while the cache has nothing ready, the last
// picture shown for this index is returned, which may be none.
std::optional<images::SharedImage> NewsPanel::cover_for(std::uint64_t index, const NewsPost& post,
                                                        bool expanded, float scale) {
    if (!post.cover) return std::nullopt;
    // An expanded card is activated without the distance test. Activation is not undone here when
    // the card scrolls away, so its cover is still requested on later renders.
    if (!activated_.contains(index) && (expanded || near_viewport(index))) activated_.insert(index);
    const auto kept = [&]() -> std::optional<images::SharedImage> {
        const auto it = last_cover_.find(index);
        if (it == last_cover_.end()) return std::nullopt;
        return it->second;
    };
    const auto bounds = scroll_->child_bounds(index);
    auto* cache = deps_.images.data();
    if (!activated_.contains(index) || !bounds || !cache) return kept();
    // The picture fills the card inside its two 1 px borders, in device pixels: a card of 484 by
    // 120 at scale 2 asks for 964 by 236. The floor of 1 keeps a collapsed or not yet sized box
    // from asking for an empty picture.
    const ImageFit fit = ImageFit::cover(std::max(1u, round_u32((bounds->width() - 2.0) * scale)),
                                         std::max(1u, round_u32((bounds->height() - 2.0) * scale)));
    const ImageState state = cache->get(*post.cover, fit);
    // Expanding a card changes its height and so the size asked for. Until the new size is ready
    // the earlier picture stays up and the card does not lose its cover.
    if (state.kind != ImageState::Kind::Ready) return kept();
    last_cover_[index] = state.image;
    return state.image;
}

// Builds one card as a stack. Children are added from back to front: cover, shade, veil, header,
// body. Moving a layer after the header would put it over the text. The index must be the card's
// place in the list, because cover_for and image_grid look up its bounds by it.
draw::Element NewsPanel::card(std::uint64_t index, const NewsPost& post, bool expanded,
                              draw::Canvas& window) {
    const float scale = static_cast<float>(window.devicePixelRatioF());
    const auto hover_anim =
        draw::keyed_anim(window, news_id("news-card-hover", index), 300, draw::kEaseStandard);
    const auto veil_anim =
        draw::keyed_anim(window, news_id("news-card-veil", index), 300, draw::kEase);
    // The target is set on every render, so a change of expanded eases the veil in either
    // direction without the click handlers touching the animation.
    draw::anim_set_on(veil_anim, expanded);
    const float h = draw::anim_value(hover_anim, window);
    const float v = draw::anim_value(veil_anim, window);

    draw::Element e = draw::div();
    // Relative placement makes the card the frame for its absolute layers and lets hover lift it
    // by up to 2 px without moving its neighbours. The side paddings and borders here add up to
    // kCardFrame and must change together with it.
    e.id(news_id("news-item", index))
        .relative()
        .top(px(-2.0f * h))
        .flex_none()
        .flex_col()
        .w(pct(100))
        .padding({20, 22, 20, 22})
        .border(1, Rgb::lerp(theme::kBorder, theme::kAccent.with_alpha(0.3f), h).hsla())
        .rounded(kCardRadius)
        .shadows(draw::outer_box_shadows(draw::lerp_shadows(kCardRest, kCardHover, h)))
        .cursor_pointer()
        .on_click(
            [panel = QPointer<NewsPanel>(this), index](const draw::MouseEvent&, draw::EventCx&) {
                // The handler can outlive the panel, so it holds a QPointer and does nothing once
                // the panel is gone.
                if (panel) panel->toggle_post(index);
            });
    draw::on_hover_anim(e, hover_anim);

    // Fetched before the shade is built, since having a picture decides which gradient is used.
    const auto cover = cover_for(index, post, expanded, scale);
    if (cover) {
        // The corner is 13 px, the card's 14 less its 1 px border, so the picture follows the
        // border's inner edge.
        draw::Element picture =
            remote_image(news_id("news-bg", index), *cover, kCardRadius - 1.0f, ObjectFit::Cover);
        picture.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
        e.child(std::move(picture));
    }
    // The 1 px outset carries the shade out over the border, hence the full card radius here and
    // not the reduced one.
    draw::FillCanvas shade;
    shade.fills.push_back(draw::Fill::linear(135.0f, cover ? kShadeWithCover : kShadeWithout));
    shade.radius = kCardRadius;
    shade.outset = 1.0f;
    draw::Element shade_el = draw::fill_canvas(std::move(shade));
    shade_el.inset_0();
    e.child(std::move(shade_el));
    // Opacity runs from 0.6 collapsed to 0.7 expanded, 0.65 halfway. The corner radius does not
    // ease: it switches as soon as expanded changes.
    draw::Element veil = draw::div();
    veil.absolute()
        .top(px(0))
        .left(px(0))
        .w(pct(100))
        .h(pct(100))
        .bg(Rgb::hex(0x111111, 0.6f + 0.1f * v).hsla())
        .rounded(expanded ? 0.0f : kCardRadius - 1.0f);
    e.child(std::move(veil));

    // A flex item does not shrink below its content by default; the zero minimum width lets a long
    // title give way and end in an ellipsis, while the date and the button keep their size.
    draw::Element title = draw::text(post.title);
    title.flex_1()
        .min_w(px(0))
        .overflow_hidden()
        .text_ellipsis()
        .text_size(15)
        .font_weight(600)
        .line_height(20)
        .text_colour(theme::kText.hsla());
    draw::Element date = draw::text(post.date);
    date.flex_none().text_size(12).line_height(16).text_colour(theme::kMutedText.hsla());
    draw::Element header = draw::div();
    header.flex()
        .flex_none()
        .items_center()
        .gap(12)
        .mb(10)
        .child(std::move(title))
        .child(std::move(date));
    if (expanded) {
        const auto c_anim = draw::keyed_anim(window, news_id("news-collapse-hover", index),
                                             theme::kCloseHoverMs, draw::kEase);
        const float c = draw::anim_value(c_anim, window);
        draw::Element collapse = draw::div();
        collapse.id(news_id("news-collapse", index))
            .flex_none()
            .flex()
            .items_center()
            .justify_center()
            .pad_y(4)
            .pad_x(8)
            .border(1, Rgb::lerp(theme::kBorder, theme::kAccent, c).hsla())
            .rounded(6)
            .bg(Rgb::lerp(theme::kWhite.with_alpha(0.05f), theme::kWhite.with_alpha(0.1f), c)
                    .hsla())
            .cursor_pointer()
            .child(draw::svg_icon("icons/chevron-up.svg", 16,
                                  Rgb::lerp(theme::kSecondaryText, theme::kAccent, c)))
            .on_click([panel = QPointer<NewsPanel>(this), index](const draw::MouseEvent&,
                                                                 draw::EventCx& cx) {
                // Without this the click would go on to the card's own handler and run toggle_post
                // for the same post as well.
                cx.stop_propagation();
                if (panel) panel->collapse_post(index);
            });
        draw::on_hover_anim(collapse, c_anim);
        draw::with_title_tooltip(collapse, "Свернуть");
        header.child(std::move(collapse));
    }
    e.child(std::move(header));

    const auto& blocks = expanded ? post.body : post.preview;
    markdown::MarkdownText md;
    md.blocks = blocks;
    // The id comes from the content and not from the index, so new text under the same index gets
    // a new id and with it a new memo, not the measurement of the old text.
    md.id = "markdown-" + std::to_string(blocks_hash(blocks, expanded));
    md.preset = expanded ? 1 : 0;
    // The lookup inserts a null entry for an unseen id, which is filled at once. The panel owns
    // the memo because the MarkdownText is rebuilt on each render and would lose it.
    auto& memo = text_memos_[md.id];
    if (!memo) memo = std::make_shared<markdown::Memo>();
    md.memo = memo;
    md.on_link = std::make_shared<const markdown::OnLink>(
        [panel = QPointer<NewsPanel>(this)](const zm_logic::markdown::LinkTarget& target) {
            if (panel) panel->on_link(target);
        });
    draw::Element text_box = draw::div();
    text_box.flex_col()
        .text_size(13)
        .line_height_rel(1.6f)
        .text_colour((expanded ? theme::kText : theme::kSecondaryText).hsla())
        .child(std::move(md).into_element(window));
    draw::Element body = draw::div();
    body.relative().flex_col().w(pct(100)).mt(12).mb(12).child(std::move(text_box));
    // Grid pictures are requested from inside image_grid, so a collapsed post asks for none of
    // them.
    if (expanded && !post.images.empty()) body.child(image_grid(index, post, window));
    e.child(std::move(body));
    return e;
}

// The column count is needed before layout, so the width is taken from the best source at hand:
// the card's last bounds, else the list's viewport, else the starting width. With 502 and a
// padding of 18 the card is 484 wide and 438 inside, which gives 2 columns of 213.
draw::Element NewsPanel::image_grid(std::uint64_t index, const NewsPost& post,
                                    draw::Canvas& window) {
    const float scale = static_cast<float>(window.devicePixelRatioF());
    // The list's right padding is wider when its content overflows. The threshold of 0.5 px is the
    // one bar_geometry uses to decide whether there is a bar.
    const float right_padding = scroll_->max_offset().y() > 0.5 ? 18.0f : 8.0f;
    float card_width = kFirstListWidth - right_padding;
    if (const auto b = scroll_->child_bounds(index)) {
        card_width = static_cast<float>(b->width());
    } else if (scroll_->laid_out()) {
        card_width = static_cast<float>(scroll_->viewport().width()) - right_padding;
    }
    const GridColumns cols = grid_columns(card_width - kCardFrame);
    const float T = cols.width;

    draw::Element grid = draw::div();
    grid.grid(cols.count).gap(kGridGap).mt(16).padding({16, 0, 0, 0});
    // The top border alone: a line along the grid's top edge.
    draw::Element rule = draw::div();
    // Absolute, so the line takes no grid cell and the first picture stays in the first column.
    rule.absolute().top(px(0)).left(px(0)).w(pct(100)).h(px(1)).bg(theme::kBorder.hsla());
    grid.child(std::move(rule));
    auto* cache = deps_.images.data();
    for (std::size_t j = 0; j < post.images.size(); ++j) {
        const auto& [ordinal, url] = post.images[j];
        // One number for post and picture: post 3, picture 2 gives 3074. Keys stay distinct as
        // long as a post has at most 1024 pictures.
        const std::uint64_t key = 1024 * index + j;
        const auto anim =
            draw::keyed_anim(window, news_id("news-image-hover", key), 300, draw::kEase);
        const float t = draw::anim_value(anim, window);
        // Hover enlarges the tile by up to 5 % about its centre. For T = 213 the full size is
        // 223.65 by 157.5, moved by −5.325 and −3.75. The tile is absolute within a cell of fixed
        // height, so the other tiles stay put.
        const float s = 1.0f + 0.05f * t;
        draw::Element tile = draw::div();
        tile.id(news_id("news-image", key))
            .absolute()
            .left(px((T - T * s) / 2.0f))
            .top(px((kTileHeight - kTileHeight * s) / 2.0f))
            .w(px(T * s))
            .h(px(kTileHeight * s))
            .overflow_hidden()
            .border(s, Rgb::lerp(theme::kBorder, theme::kAccent, t).hsla())
            .rounded(8.0f * s)
            .bg(Rgb::hex(0x0d0d0d).hsla())
            .shadows(draw::outer_box_shadows(draw::lerp_shadows({}, kTileHover, t)))
            .cursor_pointer()
            .on_click([panel = QPointer<NewsPanel>(this), image_url = url](const draw::MouseEvent&,
                                                                           draw::EventCx& cx) {
                // Keeps the click from reaching the card, which would collapse the post while the
                // picture opens.
                cx.stop_propagation();
                if (panel) panel->open_image(image_url);
            });
        draw::on_hover_anim(tile, anim);
        // Sized from the tile at rest, not from s, so hovering does not request a new size on each
        // frame: T = 213 at scale 2 asks for 422 by 296. With the cache gone the tile counts as
        // failed and shows its label.
        const ImageState state =
            cache ? cache->get(url, ImageFit::cover(std::max(1u, round_u32((T - 2.0f) * scale)),
                                                    std::max(1u, round_u32(148.0f * scale))))
                  : ImageState{ImageState::Kind::Failed, nullptr};
        if (state.kind == ImageState::Kind::Ready) {
            // The inner radius is the tile's radius less its border, both scaled: 7 px at rest,
            // 7.35 at full hover.
            draw::Element picture = remote_image(news_id("news-image-img", key), state.image,
                                                 8.0f * s - s, ObjectFit::Cover);
            picture.w(pct(100)).h(pct(100));
            tile.child(std::move(picture));
        } else if (state.kind == ImageState::Kind::Failed) {
            // The label carries the picture's own ordinal, not j. The tile keeps its click
            // handler, so a picture that failed here can still be opened.
            draw::Element failed = draw::div();
            failed.id(news_id("news-image-failed", key))
                .pad(2)
                .text_size(14)
                .line_height(18)
                .text_colour(theme::kText.hsla())
                .child(draw::text("Изображение " + std::to_string(ordinal)));
            tile.child(std::move(failed));
        }
        draw::Element cell = draw::div();
        cell.relative().w(pct(100)).h(px(kTileHeight)).child(std::move(tile));
        grid.child(std::move(cell));
    }
    return grid;
}

}  // namespace zm_ui::views::news
