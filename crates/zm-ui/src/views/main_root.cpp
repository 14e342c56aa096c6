/*
 * Builds the main window's view tree and decides what Escape dismisses. The constructor fills the
 * child slots in enum order and makes the modal layer on the way; these views persist, while
 * render puts fresh elements around them on each call. The root's key handler passes Escape to
 * dismiss_top, which works on the overlay store and on the handlers registered with the modal
 * layer.
 */
#include "zm_ui/views/main_root.h"

#include <string>
#include <vector>

#include "draw/colour.h"
#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/widgets.h"
#include "modals/dialogs.h"
#include "theme.h"
#include "views/children.h"
#include "views/play.h"
#include "zm_ui/app_context.h"

namespace zm_ui::views::main_root {

namespace {

using draw::GradientStop;
using draw::pct;
using draw::px;
using modals::ModalKind;

constexpr float kScrimHeight = 160.0f;
// The middle stop lies 72 px along the 160 px strip, and the last one has zero alpha, so the strip
// ends without a visible edge.
constexpr GradientStop kScrim[] = {{theme::kBlack.with_alpha(0.85f), 0.0f},
                                   {theme::kBlack.with_alpha(0.5f), 0.45f},
                                   {theme::kBlack.with_alpha(0.0f), 1.0f}};

std::size_t index_of(Child which) {
    return static_cast<std::size_t>(which);
}

// A full-window layer holding one view.
draw::Element layer(const char* id, draw::View& view) {
    draw::Element e = draw::div();
    e.id(id).inset_0().child(draw::view_slot(view));
    return e;
}

}  // namespace

MainRoot::MainRoot(draw::Canvas& window, AppContext& app, QObject* parent)
    : draw::View(parent), app_(app), dot_anchor_(std::make_shared<play::DotAnchor>()) {
    // The root holds the keys from the first frame on (Escape).
    window.setFocus(Qt::OtherFocusReason);
    for (std::size_t i = 0; i < kChildren; ++i) {
        const auto which = static_cast<Child>(i);
        // The modal layer has no slot of its own in children_. Its dialog factory keeps references
        // to app and window, so both must outlive it.
        if (which == Child::Toasts)
            modals_ = std::make_unique<modals::layer::ModalLayer>(
                app.stores().overlay,
                [&app, &window](ModalKind kind) { return modals::make_dialog(kind, app, window); });
        children_[i] = make_child(which, app, window, dot_anchor_);
        if (which == Child::Background) start_background(app);
    }
}

MainRoot::~MainRoot() = default;

// Does nothing without a background store. Otherwise the update scope stays open over both calls,
// until the function returns.
void MainRoot::start_background(AppContext& app) {
    auto* store = app.stores().background.data();
    if (store == nullptr) return;
    // The glow can start only once its view is there: from the first frame on.
    auto scope = app.update();
    store->set_view_attached(true);
    store->update_glow();
}

// An index past the last slot throws from at(); the slot itself must already be filled, since it
// is dereferenced unchecked.
draw::View& MainRoot::child(Child which) const {
    return *children_.at(index_of(which));
}

// A null view is ignored, so a filled slot never becomes empty. The notification follows the swap,
// so a render it leads to finds the new view.
void MainRoot::replace_child(Child which, std::unique_ptr<draw::View> view) {
    if (!view) return;
    children_.at(index_of(which)) = std::move(view);
    notify();
}

draw::Element MainRoot::render(draw::Canvas&) {
    const auto slot = [this](Child which) { return draw::view_slot(child(which)); };

    // The backdrop has a fixed size and does not stretch with the window.
    draw::Element backdrop = draw::image("fx/tint-main.png");
    backdrop.id("main-backdrop").absolute().top(px(0)).left(px(0)).w(px(1000)).h(px(700));

    draw::Element scrim = draw::div();
    scrim.id("top-scrim")
        .absolute()
        .top(px(0))
        .left(px(0))
        .w(pct(100))
        .h(px(kScrimHeight))
        .child(draw::fill_background(draw::Fill::linear(180.0f, kScrim), 0.0f));

    draw::Element header = draw::div();
    header.id("header-row").relative().flex_none().h(px(60)).mb(28).child(slot(Child::Header));
    // The zero minimum width lets this column shrink below its content's natural width. In a
    // window 1000 px wide it gets 1000 - 64 (padding) - 24 (gap) - 360 = 552 px.
    draw::Element news = draw::div();
    news.id("news-column").flex_1().min_w(px(0)).h(pct(100)).child(slot(Child::News));
    draw::Element play = draw::div();
    play.id("play-column").flex_none().w(px(360)).h(pct(100)).child(slot(Child::Play));
    draw::Element body = draw::div();
    body.id("body-row").relative().flex_1().min_h(px(0)).flex().gap(24).child(news).child(play);
    draw::Element footer = draw::div();
    footer.id("footer-row").relative().flex_none().h(px(32)).child(slot(Child::Footer));
    draw::Element content = draw::div();
    content.id("content-column")
        .inset_0()
        .flex_col()
        .padding({24, 32, 24, 32})
        .child(header)
        .child(body)
        .child(footer);

    // The key handler keeps these two plain pointers, so it must not outlive the app context or
    // the modal layer.
    AppContext* app = &app_;
    modals::layer::ModalLayer* layer_view = modals_.get();
    // Children are added from back to front: dialogs cover the title bar and the offline banner,
    // while toasts and the crash notice lie over the dialogs.
    draw::Element root = draw::div();
    root.id(kRootId)
        .relative()
        .size_full()
        .overflow_hidden()
        .bg(theme::kWindowBackground.hsla())
        .font_family(theme::kInterfaceFamily)
        .text_size(theme::kBody.size)
        .font_weight(theme::kBody.weight)
        .line_height_rel(theme::kBodyLineHeightFactor)
        .text_colour(theme::kText.hsla())
        // Capture phase: runs before the focused text input sees the key.
        .on_key_down(
            [app, layer_view](const draw::KeyEvent& key, draw::EventCx& cx) {
                if (key.name() != "escape") return;
                // An Escape that dismissed nothing travels on to the focused view.
                if (dismiss_top(cx.window(), *app, *layer_view)) cx.stop_propagation();
            },
            draw::Phase::Capture)
        .child(backdrop)
        // The drifting glow and the snow repaint nothing of what lies over them.
        .child(layer("background-layer", child(Child::Background)).moving_layer())
        .child(scrim)
        .child(content)
        .child(layer("halo-layer", child(Child::Halo)))
        .child(layer("version-corner-layer", child(Child::VersionCorner)))
        .child(layer("titlebar-layer", child(Child::Titlebar)))
        .child(layer("offline-banner-layer", child(Child::OfflineBanner)))
        .child(layer("modal-layer", *modals_))
        .child(layer("toast-layer", child(Child::Toasts)))
        .child(layer("crash-notice-layer", child(Child::CrashNotice)));
    return root;
}

// Returns true when the key is used up, and goes through three stages in order. If dialogs A and B
// (on top) both have handlers that decline, B's is asked, then A's, and then stage 3 starts again
// at B.
bool dismiss_top(draw::Canvas& window, AppContext& app, modals::layer::ModalLayer& layer) {
    auto* overlay = app.stores().overlay.data();
    if (overlay == nullptr) return false;

    // 1. A dialog's pending close action takes the key alone.
    if (auto action = overlay->take_close_callback()) {
        action();
        return true;
    }

    // 2. Dismiss handlers of the open dialogs, topmost first; collected before
    // any runs, so a handler that changes the registry cannot upset the walk.
    std::vector<modals::layer::DismissHandler> handlers;
    const auto& open = overlay->open_modals();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (const auto* handler = layer.dismiss_handler(*it)) handlers.push_back(*handler);
    }
    // These are copies, so a handler that unregisters itself does not destroy the function being
    // run. The first one to return true ends the walk.
    for (const auto& handler : handlers) {
        if (handler(window)) return true;
    }

    // 3. The topmost dialog Escape may close; the progress dialog never closes
    // this way, and a running uninstall keeps its dialog (the key is used up).
    const auto& still_open = overlay->open_modals();
    // The list is fetched again because a handler that returned false may still have changed it.
    for (auto it = still_open.rbegin(); it != still_open.rend(); ++it) {
        // Progress is skipped rather than blocking: a dialog beneath it can still be closed.
        if (*it == ModalKind::Progress) continue;
        if (*it == ModalKind::Uninstall && overlay->uninstall_running()) return true;
        // Closing may change the list being walked, so the iterator is not touched again
        // afterwards.
        modals::close_modal(app, *it);
        return true;
    }
    return false;
}

}  // namespace zm_ui::views::main_root
