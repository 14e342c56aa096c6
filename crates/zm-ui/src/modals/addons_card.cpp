/*
 * Builds one add-on's card as an element tree: picture tile, text column and the button that
 * installs or removes. State that must outlive a render, such as the hover animations and the
 * LoadingClock, is fetched from the canvas by id. addon_card builds the button first, because its
 * hover state decides how the name is drawn. Clicks go out through the shared deps, and the busy
 * look is sampled again at paint time.
 */
#include "modals/addons_card.h"

#include <fmt/format.h>

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "modals/addons_action.h"
#include "theme.h"
#include "zm_logic/markdown.h"
#include "zm_ui/texts.h"

namespace zm_ui::modals::addons {

namespace {

using draw::pct;
using draw::px;
using draw::Rgb;
using Kind = state::addons::AddonActionState::Kind;

constexpr float kTile = 56.0f;
constexpr Rgb kTileGround = Rgb::hex(0x0d0d0d);
constexpr float kDescriptionSize = 12.5f;
constexpr float kChipSize = 11.0f;
// A chip's padding and border around its text.
constexpr float kChipChrome = 2.0f * 9.0f + 2.0f;
constexpr float kChipGap = 6.0f;

constexpr draw::GradientStop kInstallHoverFill[] = {{theme::kAccent.with_alpha(0.92f), 0.0f},
                                                    {theme::kAccentDeep.with_alpha(0.92f), 1.0f}};
constexpr draw::GradientStop kRemoveHoverFill[] = {{theme::kDanger.with_alpha(0.92f), 0.0f},
                                                   {theme::kDangerDeep.with_alpha(0.92f), 1.0f}};

// One variant of the action button.
struct Variant {
    float unfold;
    Rgb border_rest, border_hover;
    Rgb ink_rest;
    std::span<const draw::GradientStop> hover_fill;
    Rgb glow;
    const char* icon;
    const char* active_icon;
    const char* label;
};

const Variant kInstallVariant{
    kInstallUnfold,      theme::kAccent.with_alpha(0.7f), theme::kAccent,   theme::kAccent,
    kInstallHoverFill,   theme::kAccent.with_alpha(0.3f), "icons/plus.svg", "icons/plus.svg",
    texts::kAddonInstall};
// An installed add-on rests in the online colour with a check mark, and turns to the danger
// colours and a cross on hover, when a click would remove it.
const Variant kRemoveVariant{kRemoveUnfold,
                             theme::kOnline.with_alpha(0.35f),
                             theme::kDanger.with_alpha(0.6f),
                             theme::kOnline,
                             kRemoveHoverFill,
                             theme::kDanger.with_alpha(0.3f),
                             "icons/check.svg",
                             "icons/x-thick.svg",
                             texts::kAddonRemove};

// The prefix keeps one card's several animations apart, and the slug ties them to their add-on
// even when the order of the list changes, as an index would not.
std::string keyed(const char* prefix, const std::string& slug) {
    return std::string(prefix) + ":" + slug;
}

// The tile has three outcomes: the picture once it is ready and has a frame, the box icon when
// there is no usable address or loading failed, and the bare dark ground in the remaining states.
draw::Element picture_tile(const zm_core::AddonListItem& item, draw::Canvas& window,
                           const AddonsModalDeps& deps) {
    draw::Element tile = draw::div();
    tile.w(px(kTile)).h(px(kTile)).flex_none().rounded(12).bg(kTileGround.hsla());
    std::optional<state::images::ImageState> picture;
    if (!item.icon_url.empty() && zm_logic::markdown::safe_link_url(item.icon_url) && deps.images) {
        // The cache is asked for device pixels, so the picture stays sharp on scaled screens: 56
        // px at a ratio of 1.5 asks for a side of 84. The lower bound of 1 keeps the side from
        // becoming zero.
        const auto side = static_cast<std::uint32_t>(
            std::max(1.0, std::round(kTile * window.devicePixelRatioF())));
        picture = deps.images->get(item.icon_url, state::images::ImageFit::square(side));
    }
    using ImageKind = state::images::ImageState::Kind;
    if (picture && picture->kind == ImageKind::Ready && picture->image &&
        !picture->image->frames.empty()) {
        draw::Element image = draw::paint_box([shown = picture->image](draw::PaintCx& cx,
                                                                       const QRectF& b) {
            auto& p = cx.painter();
            p.save();
            // The clip repeats the tile's 12 px rounding, since the image would otherwise reach
            // into the square corners. save and restore confine the clip to this picture.
            p.setClipPath(draw::rounded_rect_path(b, draw::Corners::all(12)), Qt::IntersectClip);
            // Only the first frame is painted, so an animated picture stands still.
            cx.paint_image(shown->frames.front().image, b);
            p.restore();
        });
        image.id("addon-picture:" + item.slug).size_full();
        tile.child(std::move(image));
    } else if (!picture || picture->kind == ImageKind::Failed) {
        // No usable address, or the picture could not be had.
        tile.id("addon-placeholder:" + item.slug)
            .flex()
            .items_center()
            .justify_center()
            .child(draw::svg_icon("icons/box.svg", 0.55f * kTile, theme::kMutedText));
    }
    return tile;
}

// The tags in rows that fit the width (the layout has no wrapping of its own).
draw::Element tag_rows(const std::vector<std::string>& tags, float width, draw::Canvas& window) {
    draw::Element column = draw::div();
    column.flex_col().mt(8).gap(kChipGap);
    draw::Element row = draw::div();
    row.flex().gap(kChipGap);
    float used = 0;
    bool row_empty = true;
    for (const auto& tag : tags) {
        const auto runs = draw::font_runs(tag, 500.0f, theme::kSecondaryText.hsla());
        // The width is measured at the size the chip is drawn with, and kChipChrome adds 2 * 9 px
        // of padding and 2 * 1 px of border. It has to change together with the padding and border
        // below, or rows break in the wrong place.
        const float chip = window.text_system().shape(tag, runs, kChipSize)->width() + kChipChrome;
        // Starts a new row when the chip and the gap before it no longer fit. At a width of 200,
        // chips of 80 and 70 use 80 + 6 + 70 = 156; a third of 60 would reach 222 and moves down.
        // The row_empty test lets a chip that is wider than the whole width have a row to itself,
        // without an empty row before it.
        if (!row_empty && used + kChipGap + chip > width) {
            column.child(std::move(row));
            row = draw::div();
            row.flex().gap(kChipGap);
            used = 0;
            row_empty = true;
        }
        used += (row_empty ? 0 : kChipGap) + chip;
        row_empty = false;
        draw::Element label = draw::text(tag);
        draw::Element c = draw::div();
        c.flex_none()
            .padding({2, 9, 2, 9})
            .text_size(kChipSize)
            .line_height(14)
            .text_colour(theme::kSecondaryText.hsla())
            .bg(theme::kWhite.with_alpha(0.05f).hsla())
            .border(1, theme::kBorder.hsla())
            .rounded(9999)
            .child(std::move(label));
        row.child(std::move(c));
    }
    column.child(std::move(row));
    return column;
}

draw::Element name_row(const CardInput& in, bool raw_hover, draw::Canvas& window,
                       const std::shared_ptr<const AddonsModalDeps>& deps) {
    const auto& item = *in.item;
    const std::string name_id = "addon-name" + std::to_string(in.index);
    auto hover = draw::keyed_anim(window, name_id, 0, draw::kEaseLinear);
    // The name lights up only while the pointer is not also on the action button, which unfolds
    // leftwards over the text column and can cover the name.
    const bool lit = draw::anim_is_on(hover) && !raw_hover;
    const std::string name = display_name(item);
    draw::TextRun run(name.size(), theme::kInterfaceFamily, 700.0f,
                      (lit ? theme::kAccent : theme::kText).hsla());
    if (lit) run.underline = draw::TextDecoration{1.0f, theme::kAccent.hsla()};
    draw::Element label = draw::div();
    label.id(name_id)
        .flex_none()
        .text_size(15)
        .font_weight(700)
        .line_height(20)
        .cursor_pointer()
        .child(draw::styled_text(name, {run}))
        .on_click([deps, url = item.page_url](const draw::MouseEvent&, draw::EventCx& cx) {
            // Keeps the click from also reaching the elements around the name.
            cx.stop_propagation();
            if (!url.empty() && deps->open_page) deps->open_page(url);
        });
    draw::on_hover_anim(label, std::move(hover));
    draw::Element row = draw::div();
    row.flex().items(draw::Align::Start).gap(8).child(std::move(label));
    if (!item.author.empty()) {
        draw::Element author = draw::div();
        author.flex_none()
            .mt(3)
            .text_size(12)
            .line_height(16)
            .text_colour(theme::kMutedText.hsla())
            .child(draw::text(fmt::format(fmt::runtime(texts::kAddonAuthorFormat), item.author)));
        row.child(std::move(author));
    }
    return row;
}

// Builds the button and reports through raw_hover whether the pointer is on it. That is kept apart
// from being unfolded (active): a busy button still tracks the pointer but folds up.
draw::Element action_button(const CardInput& in, draw::Canvas& window,
                            const std::shared_ptr<const AddonsModalDeps>& deps, bool& raw_hover) {
    const auto& item = *in.item;
    const auto& slug = item.slug;
    const bool busy = in.action.busy();
    // A running install counts as one whatever kind says, so the button keeps the install colours
    // and icon until the work ends.
    const bool install = in.action.kind == Kind::Install || (busy && in.action.installing);
    const Variant& v = install ? kInstallVariant : kRemoveVariant;

    auto raw = draw::keyed_anim(window, keyed("addon-raw", slug), 0, draw::kEaseLinear);
    raw_hover = draw::anim_is_on(raw);
    const bool active = raw_hover && !busy;
    // Width, colours and label share one target but take 280, 180 and 200 ms. The target is set
    // before the values are read, so a change of hover or busy already counts in this render.
    auto width_anim = draw::keyed_anim(window, keyed("addon-w", slug), 280, draw::kEaseStandard);
    auto colour_anim = draw::keyed_anim(window, keyed("addon-c", slug), 180, draw::kEase);
    auto label_anim = draw::keyed_anim(window, keyed("addon-l", slug), 200, draw::kEase);
    draw::anim_set_on(width_anim, active);
    draw::anim_set_on(colour_anim, active);
    draw::anim_set_on(label_anim, active);
    const float w = draw::anim_value(width_anim, window);
    const float c = draw::anim_value(colour_anim, window);
    const float l = draw::anim_value(label_anim, window);

    const Rgb ink = Rgb::lerp(v.ink_rest, theme::kWhite, c);
    const std::array<draw::Shadow, 1> glow{{{0, 6, 18, 0, v.glow, false}}};
    const auto shadows = draw::lerp_shadows({}, glow, c);

    // The busy look of this card, timed by its own clock. While busy it is
    // read again when painting: a tick repaints the fill and the icon alone,
    // without building the dialog again.
    const auto clock = window.element_state<action::LoadingClock>(
        keyed("addon-clock", slug), [&window] { return new action::LoadingClock(window.now()); });
    // The clock is updated even when the button is idle: the idle state is what resets it for the
    // next action.
    const bool reduce = window.reduce_motion();
    (void)clock->update(in.action, window.now(), reduce);
    if (clock->fill_moving(window.now())) window.request_animation_frame();
    // The state is captured by value, so paints between two renders move only the time on. A new
    // percent arrives with the next render.
    const auto look_at = [clock, state = in.action, reduce](draw::Canvas& on) {
        return clock->update(state, on.now(), reduce);
    };
    // Every field of the look goes into the key, so a change in one of them gives a different key;
    // a field added to BusyLook belongs here too. The shimmer flag is separate because a missing
    // shimmer would otherwise look the same as one with level and alpha 0.
    const auto look_key = [look_at](draw::Canvas& on) {
        const auto look = look_at(on);
        const bool shimmer = look.shimmer.has_value();
        const auto sh = look.shimmer.value_or(action::FillLayer{});
        return draw::paint_key("addon-busy", look.fill.level, look.fill.alpha, shimmer, sh.level,
                               sh.alpha, look.icon_alpha, look.icon_scale);
    };

    draw::FillCanvas fc;
    fc.fills.push_back(draw::Fill::solid(
        Rgb::lerp(theme::kWhite.with_alpha(0.04f), theme::kWhite.with_alpha(0.0f), c)));
    // The gradient switches on in one step with the hover target, while the flat tint before it
    // fades out with c.
    if (draw::anim_is_on(colour_anim)) fc.fills.push_back(draw::Fill::linear(135.0f, v.hover_fill));
    fc.radius = 12;
    // The ground and the busy fills are absolute, so they take no place in the row of label and
    // icon. The ground is added first, which puts the busy fill on top of it.
    draw::Element ground = draw::fill_canvas(std::move(fc));
    ground.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));

    draw::Element fills = draw::paint_box([look_at](draw::PaintCx& cx, const QRectF& b) {
        if (cx.window() != nullptr) action::paint_busy(cx, b, look_at(*cx.window()));
    });
    fills.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    if (busy) fills.node()->live_paint_key = look_key;

    draw::Element label = draw::div();
    // The label slides in from 6 px to the right as it fades in: at l = 0.5 it stands 3 px off
    // with half its ink.
    label.relative()
        .left(px((1.0f - l) * 6.0f))
        .flex_none()
        .text_size(13)
        .font_weight(600)
        .line_height(17)
        .text_colour(ink.with_alpha(ink.a * l).hsla())
        .child(draw::text(v.label));
    const char* icon_asset = active ? v.active_icon : v.icon;
    draw::Element icon =
        draw::paint_box([look_at, ink, icon_asset](draw::PaintCx& cx, const QRectF& b) {
            if (cx.window() == nullptr) return;
            const auto look = look_at(*cx.window());
            // The icon scales about the centre of its fixed 22 px box, so its pulse doesn't move
            // the label.
            const float side = 22.0f * look.icon_scale;
            const QRectF box(b.center().x() - side / 2, b.center().y() - side / 2, side, side);
            cx.paint_svg(icon_asset, box, ink.with_alpha(ink.a * look.icon_alpha).hsla());
        });
    icon.w(px(22)).h(px(22)).flex_none();
    if (busy) icon.node()->live_paint_key = look_key;
    draw::Element icon_holder = draw::div();
    icon_holder.flex_none().w(px(22)).h(px(22)).flex().items_center().justify_center().child(
        std::move(icon));

    // Anchored to the slot's right edge, the button grows leftwards from 48 px to 148 for install
    // or 140 for remove; halfway through an install unfold it is 98. Folded, the 22 px icon and 13
    // px of padding on both sides fill the 48 px, and overflow_hidden cuts off the label.
    draw::Element button = draw::div();
    button.id(keyed("addon-action", slug))
        .absolute()
        .top(px(0))
        .right(px(0))
        .h(px(kActionSide))
        .w(px(kActionSide + v.unfold * w))
        .padding({0, 13, 0, 13})
        .flex()
        .items_center()
        .justify(draw::Justify::End)
        .gap(8)
        .overflow_hidden()
        .border(1, Rgb::lerp(v.border_rest, v.border_hover, c).hsla())
        .rounded(12)
        .shadows(draw::outer_box_shadows(shadows))
        .child(std::move(ground))
        .child(std::move(fills))
        .child(std::move(label))
        .child(std::move(icon_holder));
    draw::on_hover_anim(button, std::move(raw));
    // A busy button has no click handler, so a second click can't start the action again while it
    // runs.
    if (!busy) {
        button.cursor_pointer().on_click([deps, slug](const draw::MouseEvent&, draw::EventCx& cx) {
            cx.stop_propagation();
            if (deps->addons) deps->addons->run_action(slug);
        });
        // The last error takes precedence over the usual hint, so a failed action explains itself
        // on hover.
        draw::with_title_tooltip(button, !in.error.empty() ? in.error
                                         : item.installed  ? std::string(texts::kAddonInstalledTip)
                                                           : std::string(texts::kAddonInstall));
    }
    // The slot keeps its 48 px in the card's row, so unfolding overlaps the text column instead of
    // narrowing it.
    draw::Element slot = draw::div();
    slot.relative().w(px(kActionSide)).h(px(kActionSide)).flex_none().child(std::move(button));
    return slot;
}

}  // namespace

std::string display_name(const zm_core::AddonListItem& item) {
    if (!item.name.empty()) return item.name;
    if (!item.files.empty()) return item.files.front().file_name;
    return {};
}

draw::Element addon_card(const CardInput& in, draw::Canvas& window,
                         const std::shared_ptr<const AddonsModalDeps>& deps) {
    const auto& item = *in.item;
    auto hover = draw::keyed_anim(window, keyed("addon-card", item.slug), 200, draw::kEase);
    const float h = draw::anim_value(hover, window);

    // Filled in by action_button and read by name_row, so the button has to be built before the
    // name although it comes last in the card.
    bool raw_hover = false;
    draw::Element action = action_button(in, window, deps, raw_hover);

    draw::Element texts_column = draw::div();
    texts_column.grow(1).shrink(1).basis(px(0)).min_w(px(0)).flex_col().child(
        name_row(in, raw_hover, window, deps));
    if (!item.description.empty()) {
        draw::Element description =
            draw::paragraph(item.description,
                            draw::ParaStyle{2u, theme::kSecondaryText.hsla(), kDescriptionSize,
                                            500.0f, 1.4f * kDescriptionSize, in.text_width},
                            window);
        description.id("addon-description:" + item.slug).mt(4).overflow_hidden();
        texts_column.child(std::move(description));
    }
    if (!item.tags.empty()) texts_column.child(tag_rows(item.tags, in.text_width, window));

    draw::Element card = draw::div();
    card.id(keyed("addon-card-el", item.slug))
        .relative()
        .flex_none()
        .flex()
        .items_center()
        .gap(14)
        .pad(14)
        .bg(theme::kCard.hsla())
        .border(1, Rgb::lerp(theme::kBorder, theme::kBorderHover, h).hsla())
        .rounded(14)
        .child(picture_tile(item, window, *deps))
        .child(std::move(texts_column))
        .child(std::move(action));
    draw::on_hover_anim(card, std::move(hover));
    return card;
}

}  // namespace zm_ui::modals::addons
