/*
 * Draws the changelog dialog, which shows either one entry's notes or the list of versions, and
 * passes clicks on to stores and callbacks. render builds the tree from the changelog store and
 * compares the store's generation and mode with those last seen, to decide when a scroll position
 * returns to the top. Whether a list overflows is known only after layout, so both lists draw with
 * the last known answer, and overflow_watch asks for another render when it was wrong. Click
 * handlers hold a QPointer to the dialog and do nothing once it is gone.
 */
#include "modals/changelog.h"

#include <QPointer>
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/markdown/markdown.h"
#include "views/news/scrollbar.h"
#include "views/observe.h"
#include "zm_ui/sounds.h"

namespace zm_ui::modals::changelog {

namespace {

using draw::pct;
using draw::px;
using draw::Rgb;
using state::changelog::VersionListState;
using state::overlay::ModalKind;
using views::news::scrollbar::ScrollbarStyle;

constexpr float kChangelogCardWidth = 560.0f;
constexpr float kListMaxHeight = 385.0f;
constexpr std::array<draw::GradientStop, 2> kCloseFillHover{
    {{theme::kWhite.with_alpha(0.15f), 0.0f}, {theme::kWhite.with_alpha(0.08f), 1.0f}}};
constexpr std::array<draw::GradientStop, 2> kCloseFillRest{
    {{theme::kWhite.with_alpha(0.08f), 0.0f}, {theme::kWhite.with_alpha(0.04f), 1.0f}}};

// Mixes one channel weighted by alpha, then divides the mixed alpha out again. Halfway from 255 at
// alpha 0.03 to 0 at alpha 0.08, the weighted 7.65 falls to 3.825, and divided by 0.055 that is
// 70, where a plain average would give 128. alpha must not be 0.
std::uint8_t blend_channel(float ca, float aa, float cb, float ab, float t, float alpha) {
    const float v = (ca * aa + (cb * ab - ca * aa) * t) / alpha;
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

std::string row_id(std::string_view name, std::size_t n) {
    std::string id(name);
    id += '-';
    id += std::to_string(n);
    return id;
}

draw::Element status_box(const char* text) {
    draw::Element box = draw::div();
    box.pad(20)
        .text_size(13)
        .line_height(17)
        .text_colour(theme::kSecondaryText.hsla())
        .text_align(draw::TextAlign::Center)
        .child(draw::text(text));
    return box;
}

}  // namespace

// Blends two colours so that a faint end contributes little of its hue. The ends are returned
// unchanged, so a finished animation shows the exact colour without rounding.
Rgb mix_premultiplied(Rgb a, Rgb b, float t) {
    if (t <= 0.0f) return a;
    if (t >= 1.0f) return b;
    const float alpha = a.a + (b.a - a.a) * t;
    // Both ends are fully transparent here, and returning early avoids a division by zero.
    if (alpha <= 0.0f) return b.with_alpha(0.0f);
    return {blend_channel(a.r, a.a, b.r, b.a, t, alpha),
            blend_channel(a.g, a.a, b.g, b.a, t, alpha),
            blend_channel(a.b, a.a, b.b, b.a, t, alpha), alpha};
}

// Compares the overflow a render assumed with what the layout then produced. The caller has to
// pass the same flag it used for the padding and the scrollbar, and to add the returned element to
// its tree.
draw::Element overflow_watch(std::shared_ptr<draw::ScrollHandle> scroll, bool overflowing,
                             draw::View& view) {
    return draw::layout_watch([scroll = std::move(scroll), overflowing,
                               target = QPointer<draw::View>(&view),
                               asked = std::make_shared<bool>(false)](draw::Canvas&) {
        // Half a pixel of slack keeps rounding in the layout from counting as overflow.
        const bool now = scroll->max_offset().y() > 0.5;
        // The flag is shared between copies of the closure, so one built element asks at most
        // once, even when it is laid out repeatedly. The next render brings a new element with a
        // fresh flag.
        if (now != overflowing && !*asked && target) {
            *asked = true;
            target->notify();
        }
    });
}

ChangelogModal::ChangelogModal(ChangelogModalDeps deps, QObject* parent)
    : draw::View(parent), deps_(std::move(deps)) {
    views::repaint_on(deps_.changelog.data(), *this);
}

// Closes quietly, so that each caller chooses its sound: the close button and the backdrop add a
// click, and links decide by their target.
void ChangelogModal::close_without_sound() {
    auto* overlay = deps_.overlay.data();
    if (!overlay) return;
    // The scope lives until the function returns, so the close falls within it. Without an update
    // queue the dialog closes all the same.
    std::optional<UpdateQueue::Scope> scope;
    if (deps_.updates) scope.emplace(deps_.updates->begin());
    overlay->close(ModalKind::Changelog);
}

void ChangelogModal::close_changelog() {
    if (deps_.play_sound) deps_.play_sound(sound::SoundKind::Click);
    close_without_sound();
}

// Serves the footer button under both of its labels.
void ChangelogModal::on_prev_click() {
    if (deps_.play_sound) deps_.play_sound(sound::SoundKind::Click);
    if (auto* store = deps_.changelog.data()) store->load_versions();
}

// The click sounds even when the version is empty or there is no callback to open it.
void ChangelogModal::on_version_click(const std::string& version) {
    if (deps_.play_sound) deps_.play_sound(sound::SoundKind::Click);
    if (version.empty() || !deps_.open_version) return;
    deps_.open_version(version);
}

// Web links leave the dialog open, while named targets close it first, since they lead to another
// dialog or to a folder. A name not handled below only closes the dialog.
void ChangelogModal::on_link(const zm_logic::markdown::LinkTarget& target) {
    using Kind = zm_logic::markdown::LinkTarget::Kind;
    if (target.kind == Kind::Href) {
        // An empty address or a bare # has no page to open.
        if (target.text.empty() || target.text == "#") return;
        if (deps_.open_url) deps_.open_url(target.text);
        return;
    }
    close_without_sound();
    const std::string& name = target.text;
    if (name == "mods") {
        if (deps_.open_mods_folder) deps_.open_mods_folder();
    } else if (name == "addons") {
        if (deps_.open_addons) deps_.open_addons();
    } else if (name == "support") {
        if (deps_.play_sound) deps_.play_sound(sound::SoundKind::Click);
        if (auto* overlay = deps_.overlay.data()) overlay->open(ModalKind::Support);
    } else if (name == "settings") {
        if (deps_.play_sound) deps_.play_sound(sound::SoundKind::Click);
        // The draft and the opening share one scope, which begins after the one in
        // close_without_sound has ended.
        std::optional<UpdateQueue::Scope> scope;
        if (deps_.updates) scope.emplace(deps_.updates->begin());
        // A settings dialog already open under the changelog keeps its unsaved
        // changes: a draft starts only when there is none.
        auto* settings = deps_.settings.data();
        if (settings && !settings->draft()) settings->begin_edit();
        if (auto* overlay = deps_.overlay.data()) overlay->open(ModalKind::Settings);
    }
}

draw::Element ChangelogModal::notes(draw::Canvas& window) {
    const auto* store = deps_.changelog.data();
    // The handle still holds the measure of an earlier layout, which may be out of date by now;
    // overflow_watch at the end corrects a wrong guess.
    const bool overflowing = body_scroll_->max_offset().y() > 0.5;
    views::markdown::MarkdownText md;
    if (store) md.blocks = store->blocks();
    md.id = "changelog-markdown";
    md.preset = 2;
    md.on_link = std::make_shared<const views::markdown::OnLink>(
        [self = QPointer<ChangelogModal>(this)](const zm_logic::markdown::LinkTarget& target) {
            if (self) self->on_link(target);
        });
    draw::Element text_box = draw::div();
    // flex_none keeps the text at its full height. If it shrank to the body's limit, there would
    // be nothing left to scroll.
    text_box.flex_none().flex_col().child(std::move(md).into_element(window));
    draw::Element body = draw::div();
    // The right padding grows from 8 to 18 px when the scrollbar shows, which keeps the text clear
    // of it. The text is then narrower and may take more lines.
    body.id("changelog-body")
        .flex_col()
        .max_h(px(kListMaxHeight))
        .overflow_y_scroll(body_scroll_)
        .padding({0, overflowing ? 18.0f : 8.0f, 0, 0})
        .child(std::move(text_box));
    draw::Element box = draw::div();
    box.relative().flex_col().child(std::move(body));
    if (overflowing) {
        box.child(views::news::scrollbar::scrollbar("changelog-scrollbar", body_scroll_,
                                                    ScrollbarStyle::ACCENT, window));
    }
    box.child(overflow_watch(body_scroll_, overflowing, *this));
    return box;
}

draw::Element ChangelogModal::version_list(draw::Canvas& window) {
    const auto* store = deps_.changelog.data();
    const bool overflowing = versions_scroll_->max_offset().y() > 0.5;
    draw::Element content = draw::div();
    content.flex_none();
    // A missing store counts as loading, so the last branch, which reads the store without a
    // check, is reached only when there is one.
    const VersionListState state = store ? store->versions_state() : VersionListState::Loading;
    if (state == VersionListState::Loading) {
        content.child(status_box("Загрузка…"));
    } else if (state == VersionListState::Unavailable) {
        content.child(status_box("Список версий недоступен"));
    } else {
        content.flex_col().gap(8);
        const auto versions = store->versions();
        for (std::size_t i = 0; i < versions.size(); ++i) {
            const auto& item = versions[i];
            // Both animations are keyed by the row's index, so they belong to the place in the
            // list and not to the version shown there.
            const auto colours = draw::keyed_anim(window, row_id("changelog-version-colors", i),
                                                  theme::kCloseHoverMs, draw::kEase);
            const auto lift =
                draw::keyed_anim(window, row_id("changelog-version-lift", i), 150, draw::kEase);
            const float c = draw::anim_value(colours, window);
            const float l = draw::anim_value(lift, window);
            // A minimum width of 0, here and in the column, lets a long title shrink and end in an
            // ellipsis, so the date, which is flex_none, keeps its full width.
            draw::Element heading = draw::text(item.title);
            heading.overflow_hidden()
                .text_ellipsis()
                .min_w(px(0))
                .text_size(14)
                .font_weight(600)
                .line_height(18)
                .text_colour(theme::kText.hsla());
            draw::Element sub = draw::text(item.subtitle);
            sub.text_size(12).font_weight(400).line_height(16).text_colour(
                theme::kSecondaryText.hsla());
            draw::Element column = draw::div();
            column.flex_col()
                .gap(2)
                .min_w(px(0))
                .shrink(1)
                .child(std::move(heading))
                .child(std::move(sub));
            draw::Element row = draw::div();
            // The row rises by 1 px on hover, as l runs from 0 to 1. The offset is relative, so
            // the other rows stay where they are.
            row.id(row_id("changelog-version-item", i))
                .relative()
                .top(px(-l))
                .flex()
                .flex_none()
                .items_center()
                .justify(draw::Justify::SpaceBetween)
                .gap(12)
                .w(pct(100))
                .padding({10, 14, 10, 14})
                .bg(mix_premultiplied(theme::kWhite.with_alpha(0.03f),
                                      theme::kAccent.with_alpha(0.08f), c)
                        .hsla())
                .border(
                    1, mix_premultiplied(theme::kBorder, theme::kAccent.with_alpha(0.4f), c).hsla())
                .rounded(10)
                .cursor_pointer()
                .child(std::move(column))
                .on_hover([colours, lift](bool hovered, draw::EventCx&) {
                    // One hover callback drives both animations, where the buttons with a single
                    // animation use on_hover_anim.
                    draw::anim_set_on(colours, hovered);
                    draw::anim_set_on(lift, hovered);
                })
                .on_click([self = QPointer<ChangelogModal>(this), version = item.version](
                              const draw::MouseEvent&, draw::EventCx&) {
                    if (self) self->on_version_click(version);
                });
            if (!item.date.empty()) {
                draw::Element date = draw::text(item.date);
                date.flex_none().text_size(12).font_weight(400).line_height(16).text_colour(
                    theme::kSecondaryText.hsla());
                row.child(std::move(date));
            }
            content.child(std::move(row));
        }
    }
    draw::Element list = draw::div();
    list.id("changelog-versions")
        .flex_col()
        .max_h(px(kListMaxHeight))
        .overflow_y_scroll(versions_scroll_)
        .padding({0, overflowing ? 8.0f : 0.0f, 0, 0})
        .child(std::move(content));
    // The scrollbar and the watch are placed beside the scrolled list and not inside it, so they
    // don't move with its content.
    draw::Element box = draw::div();
    box.relative().flex_col().child(std::move(list));
    if (overflowing) {
        box.child(views::news::scrollbar::scrollbar(
            "changelog-versions-scrollbar", versions_scroll_, ScrollbarStyle::NEUTRAL, window));
    }
    box.child(overflow_watch(versions_scroll_, overflowing, *this));
    return box;
}

draw::Element ChangelogModal::render(draw::Canvas& window) {
    const auto* store = deps_.changelog.data();
    const bool showing_versions = store && store->showing_versions();
    // The notes go back to the top only when the store's generation changed; a repaint for a hover
    // or a layout correction leaves the reader's place alone.
    if (store && store->generation() != seen_generation_) {
        seen_generation_ = store->generation();
        body_scroll_->set_offset({0, 0});
    }
    // Only the moment of switching resets the view being entered. Doing it on each render would
    // undo the user's scrolling.
    if (showing_versions && !seen_versions_mode_) versions_scroll_->set_offset({0, 0});
    if (!showing_versions && seen_versions_mode_) body_scroll_->set_offset({0, 0});
    // Stored after both tests, which need the previous mode.
    seen_versions_mode_ = showing_versions;

    // Shared by the backdrop and the close button, so both close with the click sound.
    const auto close_click = [self = QPointer<ChangelogModal>(this)](const draw::MouseEvent&,
                                                                     draw::EventCx&) {
        if (self) self->close_changelog();
    };
    draw::Element backdrop = draw::div();
    backdrop.id("changelog-overlay")
        .absolute()
        .top(px(0))
        .left(px(0))
        .w(pct(100))
        .h(pct(100))
        .bg(theme::kDialogBackdrop.hsla())
        .on_click(close_click);

    // The close button.
    const auto close_anim =
        draw::keyed_anim(window, "changelog-close-btn", theme::kHoverMs, draw::kEaseStandard);
    const float h = draw::anim_value(close_anim, window);
    // The ground swaps its two gradients in one step, whereas the icon's colour and turn and the
    // border follow h gradually.
    const bool on = draw::anim_is_on(close_anim);
    draw::FillCanvas close_fill;
    close_fill.fills.push_back(
        draw::Fill::linear(135.0f, on ? std::span<const draw::GradientStop>(kCloseFillHover)
                                      : std::span<const draw::GradientStop>(kCloseFillRest)));
    close_fill.radius = 10.0f;
    close_fill.outset = 1.0f;
    draw::Element fill = draw::fill_canvas(std::move(close_fill));
    fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    const Rgb icon_colour = Rgb::lerp(theme::kSecondaryText, theme::kAccent, h);
    draw::Element icon = draw::paint_box([h, icon_colour](draw::PaintCx& cx, const QRectF& b) {
        auto& p = cx.painter();
        p.save();
        // Turns the cross about its own centre, by 45 degrees at h = 0.5 and 90 at full hover: the
        // centre moves to the origin, the painter rotates, and the centre moves back. Without the
        // restore, later painting would be turned as well.
        p.translate(b.center());
        p.rotate(static_cast<qreal>(h) * 90.0);
        p.translate(-b.center());
        cx.paint_svg("icons/x.svg", b, icon_colour.hsla());
        p.restore();
    });
    icon.w(px(20)).h(px(20)).flex_none();
    draw::Element close = draw::div();
    close.id("changelog-close-btn")
        .absolute()
        .top(px(20))
        .right(px(20))
        .w(px(32))
        .h(px(32))
        .flex()
        .items_center()
        .justify_center()
        .border(1, Rgb::lerp(theme::kWhite.with_alpha(0.1f), theme::kAccent, h).hsla())
        .rounded(10)
        .cursor_pointer()
        .child(std::move(fill))
        .child(std::move(icon))
        .on_click(close_click);
    draw::on_hover_anim(close, close_anim);

    // The heading: the entry's title and its subtitle and date.
    const bool has_meta = store && store->meta();
    draw::Element title = draw::div();
    title.text_size(20)
        .font_weight(700)
        .line_height(25)
        .text_colour(theme::kText.hsla())
        .child(draw::text(store ? store->title() : std::string()));
    if (has_meta) title.mb(6);
    draw::Element header = draw::div();
    header.flex_col().mb(28).child(std::move(title));
    // has_meta is true only with a store and a meta text, so both can be dereferenced here.
    if (has_meta) {
        draw::Element meta = draw::div();
        meta.id("changelog-meta")
            .text_size(13)
            .font_weight(500)
            .line_height(17)
            .text_colour(theme::kMutedText.hsla())
            .child(draw::text(*store->meta()));
        header.child(std::move(meta));
    }

    // The switch between the notes and the version list.
    const auto prev_anim =
        draw::keyed_anim(window, "changelog-prev-btn", theme::kCloseHoverMs, draw::kEase);
    const float p = draw::anim_value(prev_anim, window);
    const Rgb text_colour = mix_premultiplied(theme::kSecondaryText, theme::kText, p);
    draw::Element label = draw::text(showing_versions ? "Назад к изменениям" : "Предыдущие версии");
    draw::Element prev = draw::div();
    prev.id("changelog-prev-btn")
        .flex()
        .items_center()
        .gap(6)
        .padding({8, 12, 8, 12})
        .flex_none()
        .bg(mix_premultiplied(theme::kAccent.with_alpha(0.0f), theme::kAccent.with_alpha(0.08f), p)
                .hsla())
        .border(1, mix_premultiplied(theme::kBorder, theme::kAccent.with_alpha(0.4f), p).hsla())
        .rounded(10)
        .text_size(13)
        .font_weight(500)
        .line_height(17)
        .text_colour(text_colour.hsla())
        .cursor_pointer()
        .child(draw::svg_icon("icons/chevron-left.svg", 16, text_colour))
        .child(std::move(label))
        .on_click([self = QPointer<ChangelogModal>(this)](const draw::MouseEvent&, draw::EventCx&) {
            if (self) self->on_prev_click();
        });
    draw::on_hover_anim(prev, prev_anim);
    draw::Element footer = draw::div();
    footer.flex().mt(14).padding({12, 0, 0, 0}).child(std::move(prev));
    // The top border alone: a line along the footer's top edge.
    draw::Element rule = draw::div();
    rule.absolute().top(px(0)).left(px(0)).w(pct(100)).h(px(1)).bg(theme::kBorder.hsla());
    // relative makes the footer the frame for the absolute rule, which would otherwise be placed
    // against an element further out.
    footer.relative().child(std::move(rule));

    draw::Element card = draw::modal_card("changelog-card", kChangelogCardWidth);
    // Gives up the fixed width passed to modal_card, so the card follows its content between 480
    // and 560 px.
    card.w(draw::kAuto)
        .min_w(px(480))
        .max_w(px(kChangelogCardWidth))
        .flex_col()
        .child(std::move(close))
        .child(std::move(header))
        .child(showing_versions ? version_list(window) : notes(window))
        .child(std::move(footer));
    return draw::modal_frame(std::move(backdrop), std::move(card));
}

}  // namespace zm_ui::modals::changelog
