/*
 * Draws the add-ons dialog as a header above a scrolling list of cards, and builds it again when
 * the stores it shows change. Clock ticks take a cheaper route and only schedule a frame. The
 * list's padding and scrollbar depend on whether it overflows, which is known only after layout.
 * So render starts from the previous layout's answer, and a watcher asks for one more render when
 * the new layout disagrees.
 */
#include "modals/addons.h"

#include <functional>
#include <string>
#include <utility>

#include "draw/widgets.h"
#include "modals/addons_card.h"
#include "modals/close_button.h"
#include "theme.h"
#include "views/news/scrollbar.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/sounds.h"
#include "zm_ui/texts.h"

namespace zm_ui::modals::addons {

namespace {

using draw::pct;
using draw::px;
using state::addons::AddonListState;
using state::overlay::ModalKind;
using views::news::scrollbar::ScrollbarStyle;

// This width sets the card and, through kListWidth, the text width given to each add-on card, so
// the two stay in step.
constexpr float kAddonsCardWidth = 720.0f;
constexpr float kAddonsCardMaxHeight = 574.0f;
// The list's width inside the dialog card (its padding and border off).
constexpr float kListWidth = kAddonsCardWidth - 2.0f * theme::kCardPadding - 2.0f;
// A card's own padding and border, its picture, the action slot and the gaps.
constexpr float kCardChrome = 2.0f * 14.0f + 2.0f + 56.0f + 48.0f + 2.0f * 14.0f;
// An excess of up to half a pixel does not count as overflow, so rounding in the layout cannot
// bring up the scrollbar.
constexpr float kOverflowEpsilon = 0.5f;

using SharedDeps = std::shared_ptr<const AddonsModalDeps>;

// Shared by the close button and the backdrop. The sound and the overlay store are each optional
// and skipped when absent.
void close_addons(const AddonsModalDeps& deps) {
    if (deps.play_sound) deps.play_sound(sound::SoundKind::Click);
    if (deps.overlay) deps.overlay->close(ModalKind::Addons);
}

// The count sits above the lowest bit, which holds the overflow flag, so different pairs give
// different numbers: 5 children give 10 without overflow and 11 with it.
std::uint64_t signature_of(bool overflows, std::size_t children) {
    // Any stable hash of the pair will do.
    return (static_cast<std::uint64_t>(children) << 1) | (overflows ? 1u : 0u);
}

draw::Element status_text(const char* text, float top, float bottom) {
    draw::Element status = draw::div();
    status.id("addons-status")
        .w(pct(100))
        .flex_none()
        .text_align(draw::TextAlign::Center)
        .text_size(14)
        .line_height(18)
        .text_colour(theme::kMutedText.hsla())
        .padding({top, 0, bottom, 0})
        .child(draw::text(text));
    return status;
}

bool list_overflows(const draw::ScrollHandle& scroll) {
    return scroll.max_offset().y() > kOverflowEpsilon;
}

}  // namespace

AddonsModal::AddonsModal(AddonsModalDeps deps, QObject* parent)
    : draw::View(parent),
      deps_(std::make_shared<const AddonsModalDeps>(std::move(deps))),
      layout_signature_(std::make_shared<std::uint64_t>(0)) {
    const auto& d = *deps_;
    // Each dependency is tested before use, so the dialog also works with some of them absent;
    // without a clock it simply gets no ticks.
    if (d.clock) {
        watch_.clock = d.clock->demand();
        connect(d.clock.data(), &draw::AnimClock::ticked, this, &AddonsModal::on_tick);
    }
    // Connected to this view: a released dialog is never called.
    if (d.overlay)
        connect(d.overlay.data(), &Store::changed, this, [this] {
            if (deps_->follow_overlay) deps_->follow_overlay(watch_);
            notify();
        });
    if (d.addons)
        connect(d.addons.data(), &Store::changed, this, [this] {
            // The watch state is brought up to date before the redraw is requested.
            if (deps_->sync_loading) deps_->sync_loading(watch_);
            notify();
        });
    // A status change affects only the watch state, so unlike the other stores it requests no
    // redraw here.
    if (d.status)
        connect(d.status.data(), &Store::changed, this, [this] {
            if (deps_->sync_loading) deps_->sync_loading(watch_);
        });
    if (d.images) connect(d.images.data(), &Store::changed, this, &draw::View::notify);
    // Signals report only later changes, so loading that began before this dialog existed has to
    // be picked up once here.
    if (d.sync_loading) d.sync_loading(watch_);
}

AddonsModal::~AddonsModal() = default;

void AddonsModal::on_tick() {
    // Only the busy cards move, and they read the time when painting: a frame
    // repaints their buttons without building the list again.
    if (watch_.clock_running && window_) window_->schedule_frame();
}

draw::Element AddonsModal::render(draw::Canvas& window) {
    // Kept for on_tick, which receives no canvas. Until the first render it is unset and ticks do
    // nothing.
    window_ = &window;
    // The click handlers below capture this shared pointer and not the view, so the dependencies
    // live as long as the elements that use them.
    const SharedDeps deps = deps_;
    const auto* store = deps->addons.data();
    // A missing store reads as NotLoaded, so the Loaded branch below can use the pointer without
    // testing it.
    const AddonListState list_state = store ? store->list() : AddonListState::NotLoaded;

    // This is the result of the previous layout. It must be read before the list is built, because
    // the padding, the text width and the scrollbar all have to agree on it.
    overflowing_ = list_overflows(*scroll_);

    draw::Element list = draw::div();
    list.id("addons-list")
        .flex_col()
        .grow(1)
        .shrink(1)
        .min_h(px(0))
        .overflow_y_scroll(scroll_)
        .gap(10)
        .padding({0, overflowing_ ? 14.0f : 6.0f, 6, 0});
    list.style().overflow_x_hidden = true;
    // Counts the list's direct children, including a status line or the offline notice, for the
    // signature stored after the switch.
    std::size_t children = 0;
    switch (list_state) {
        case AddonListState::NotLoaded:
        case AddonListState::Loading:
            list.child(status_text(texts::kAddonsLoading, 40, 40));
            children = 1;
            break;
        case AddonListState::Empty:
            list.child(status_text(texts::kAddonsEmpty, 40, 40));
            children = 1;
            break;
        case AddonListState::Failed:
            list.child(status_text(texts::kAddonsFailed, 40, 40));
            children = 1;
            break;
        case AddonListState::Loaded: {
            if (store->offline()) {
                draw::Element notice = status_text(texts::kAddonsOffline, 6, 2);
                // Replaces the id set by status_text, so the notice can be told apart from the
                // status line shown in place of the cards.
                notice.id("addons-offline");
                list.child(std::move(notice));
                ++children;
            }
            // Must subtract the same right padding as the list above: 14 with overflow and 6
            // without, so overflowing leaves the text 8 pixels narrower. The card chrome takes
            // another 162 in both cases.
            const float text_width = kListWidth - (overflowing_ ? 14.0f : 6.0f) - kCardChrome;
            const auto& errors = store->errors();
            const auto& entries = store->entries();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const auto& item = entries[i];
                CardInput in;
                // Points into the store's own entries, so they must not change while the card is
                // being built.
                in.item = &item;
                in.index = i;
                in.action = store->action_state(item.slug, item.installed);
                // Errors are kept by slug, and a card without one leaves the field at its default.
                if (const auto e = errors.find(item.slug); e != errors.end()) in.error = e->second;
                in.text_width = text_width;
                list.child(addon_card(in, window, deps));
                ++children;
            }
            break;
        }
    }
    *layout_signature_ = signature_of(overflowing_, children);

    // Draws once more when the layout just made overflows differently from
    // what this render assumed (a card added, the list grown past its box).
    draw::Element watcher =
        draw::layout_watch([self = QPointer<AddonsModal>(this), cell = layout_signature_,
                            scroll = scroll_, children](draw::Canvas&) {
            // The child count is captured from this render, so what normally differs is the
            // overflow flag. If 5 children were drawn as fitting, the cell holds 10; a layout that
            // overflows gives 11, which is stored before another render is requested.
            const auto now = signature_of(list_overflows(*scroll), children);
            if (now != *cell && self) {
                // Once per change: the next render stores the same signature.
                *cell = now;
                self->notify();
            }
        });

    draw::Element column = draw::div();
    column.relative().flex_col().grow(1).shrink(1).min_h(px(0)).child(std::move(list));
    // The scrollbar is a child of the column and not of the list, so it does not scroll away with
    // the cards.
    if (overflowing_) {
        column.child(views::news::scrollbar::scrollbar("addons-scrollbar", scroll_,
                                                       ScrollbarStyle::NEUTRAL, window));
    }
    column.child(std::move(watcher));
    draw::Element area = draw::div();
    area.relative()
        .flex_col()
        .grow(1)
        .shrink(1)
        .min_h(px(0))
        .overflow_hidden()
        .padding({8, 0, 0, 0})
        .child(std::move(column));

    draw::Element title = draw::div();
    title.text_size(20)
        .font_weight(700)
        .line_height(25)
        .text_colour(theme::kText.hsla())
        .mb(6)
        .child(draw::text(texts::kAddonsTitle));
    draw::Element subtitle = draw::div();
    subtitle.text_size(13)
        .font_weight(500)
        .line_height(17)
        .text_colour(theme::kMutedText.hsla())
        .child(draw::text(texts::kAddonsSubtitle));
    draw::Element header = draw::div();
    // The header neither grows nor shrinks, so when the card reaches its maximum height it is the
    // list area that gives way and scrolls.
    header.flex_col().flex_none().mb(28).child(std::move(title)).child(std::move(subtitle));

    draw::Element card = draw::modal_card("addons-modal-content", kAddonsCardWidth);
    card.max_h(px(kAddonsCardMaxHeight))
        .flex_col()
        .child(dialog_close_button(
            "addons-close-btn", "addons-close-hover", 0.0f, window,
            [deps](const draw::MouseEvent&, draw::EventCx&) { close_addons(*deps); }))
        .child(std::move(header))
        .child(std::move(area));

    // Covers the whole window behind the card, and a click on it closes the dialog just as the
    // button does.
    draw::Element backdrop = draw::div();
    backdrop.id("addons-overlay")
        .absolute()
        .top(px(0))
        .left(px(0))
        .w(pct(100))
        .h(pct(100))
        .bg(theme::kDialogBackdrop.hsla())
        .on_click([deps](const draw::MouseEvent&, draw::EventCx&) { close_addons(*deps); });
    return draw::modal_frame(std::move(backdrop), std::move(card));
}

}  // namespace zm_ui::modals::addons
