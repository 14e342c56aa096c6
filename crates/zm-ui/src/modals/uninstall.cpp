/*
 * Runs the uninstall dialog and the coroutine behind it. A click on a choice goes to choose, which
 * sets the running flag in the overlay store and hands the mode and a failure callback to
 * deps_.run; run_uninstall starts the backend call as a detached task. While the flag is set,
 * render draws dimmed buttons without listeners and close_uninstall refuses to close. After a
 * failure the task clears the flag first and then calls back, which puts the error into the status
 * line.
 */
#include "modals/uninstall.h"

#include <array>
#include <memory>
#include <utility>

#include "draw/colour.h"
#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/widgets.h"
#include "theme.h"
#include "zm_log/logger.h"
#include "zm_ui/app_context.h"
#include "zm_ui/sounds.h"
#include "zm_ui/state/settings.h"
#include "zm_ui/task.h"

namespace zm_ui::modals::uninstall {

namespace {

using draw::pct;
using draw::px;
using draw::Rgb;
using state::overlay::ModalKind;

constexpr float kCardWidth = 440.0f;
// Takes off the card's padding on both sides and 2 px for its border.
constexpr float kTextWidth = kCardWidth - 2 * theme::kCardPadding - 2.0f;
constexpr const char* kRunning = "Удаление… лаунчер сейчас закроется";

// `id` serves both as the element's id and as the key of its hover tween, so it must be unique.
// `danger` affects the colours only; what gets removed is decided by `mode`.
struct Choice {
    const char* id;
    const char* title;
    const char* description;
    zm_core::UninstallMode mode;
    bool danger;
};
constexpr std::array<Choice, 2> kChoices{{
    {"uninstall-keep-btn", "Лаунчер и сборку",
     "Удалит программу и сборку игры (моды, версии, Java). Настройки и вход в аккаунт "
     "останутся.",
     zm_core::UninstallMode::KeepSettings, false},
    {"uninstall-all-btn", "Все данные",
     "Удалит всё: программу, сборку игры, настройки лаунчера и данные входа. Полная очистка.",
     zm_core::UninstallMode::All, true},
}};

constexpr theme::TwoStops kRestFill{
    {{theme::kWhite.with_alpha(0.05f), 0.0f}, {theme::kWhite.with_alpha(0.02f), 1.0f}}};
constexpr theme::TwoStops kHoverFill{
    {{theme::kWhite.with_alpha(0.1f), 0.0f}, {theme::kWhite.with_alpha(0.05f), 1.0f}}};
// Used on hover only: at rest a dangerous choice has the same fill as the other and stands out by
// its title colour.
constexpr theme::TwoStops kDangerHoverFill{
    {{theme::kDanger.with_alpha(0.14f), 0.0f}, {theme::kDangerDeep.with_alpha(0.07f), 1.0f}}};

// The backend pointer and the callback are taken by value so that they live in the coroutine
// across the wait. `app` is a reference and has to outlive the task.
Task<> uninstall_task(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend,
                      zm_core::UninstallMode mode, FailureFn failed) {
    const zm_core::CommandResult result = co_await app.wait(backend->uninstall(mode));
    // On success the core ends the application; the dialog stays locked until then.
    if (result) co_return;
    zm_log::error("[UI] Uninstall failed: {}", result.error().message);
    // The store is looked up after the wait, since it may have gone in the meantime. The flag is
    // cleared before the callback: while it is set, render shows the running text instead of the
    // error.
    if (auto* overlay = app.stores().overlay.data()) overlay->set_uninstall_running(false);
    if (failed) failed(result.error());
}

}  // namespace

// The known failure text follows the "Ошибка: " prefix; an error without one gets the general
// sentence.
std::string failure_status(const zm_core::CommandError& error) {
    const auto text = state::settings::failure_text(error);
    return text ? "Ошибка: " + *text : std::string("Ошибка: не удалось удалить");
}

void run_uninstall(AppContext& app, zm_core::UninstallMode mode, FailureFn failed) {
    auto backend = app.stores().backend;
    if (!backend) return;
    // Returns at once; the task carries on by itself and owns its share of the backend.
    app.detach(uninstall_task(app, std::move(backend), mode, std::move(failed)));
}

// Draws one choice without any listeners; render adds them while the choices are active. `t` is
// the hover progress and `o` the opacity, which is 1 normally and 0.5 during an uninstall.
draw::Element choice_button(const Choice& choice, bool hovered, float t, float o,
                            draw::Canvas& window) {
    const Rgb accent =
        choice.danger ? theme::kDanger.with_alpha(0.5f) : theme::kViolet.with_alpha(0.4f);
    const theme::TwoStops& fill = !hovered        ? kRestFill
                                  : choice.danger ? kDangerHoverFill
                                                  : kHoverFill;
    Rgb border = Rgb::lerp(theme::kBorder, accent, t);
    // Scales the border's own alpha instead of replacing it, so an already translucent colour gets
    // fainter still: 0.4 at an opacity of 0.5 becomes 0.2.
    border = border.with_alpha(border.a * o);
    Rgb title_colour = choice.danger ? theme::kDangerLight : theme::kText;
    Rgb text_colour = theme::kMutedText;
    if (o < 1.0f) {
        // Dimmed texts are flattened onto the card rather than made transparent.
        title_colour = Rgb::over(title_colour, theme::kDimmedBase, o);
        text_colour = Rgb::over(text_colour, theme::kDimmedBase, o);
    }
    draw::FillCanvas canvas{{draw::Fill::linear(135.0f, fill)}, {}, 12, 1, o};
    draw::Element background = draw::fill_canvas(std::move(canvas));
    background.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    draw::Element title = draw::div();
    title.text_size(15)
        .font_weight(600)
        .line_height(20)
        .text_colour(title_colour.hsla())
        .child(draw::text(choice.title));
    // The description wraps at a fixed 336 px that does not follow kCardWidth, so a change to the
    // card's width or to this padding calls for a new value there.
    draw::Element button = draw::div();
    button.id(choice.id)
        .relative()
        .top(px(-t))
        .flex_col()
        .gap(4)
        .padding({16, 18, 16, 18})
        .border(1, border.hsla())
        .rounded(12)
        .child(std::move(background))
        .child(std::move(title))
        .child(draw::paragraph(
            choice.description,
            draw::ParaStyle{std::nullopt, text_colour.hsla(), 12, 400, 17.4f, 336}, window));
    return button;
}

UninstallModal::UninstallModal(UninstallModalDeps deps, QObject* parent)
    : draw::View(parent), deps_(std::move(deps)) {
    if (deps_.overlay) {
        // Starts from the store's present state, so a dialog created while already open does not
        // take the next change for a fresh opening.
        was_open_ = deps_.overlay->is_open(ModalKind::Uninstall);
        connect(deps_.overlay.data(), &Store::changed, this, &UninstallModal::on_overlay_change);
    }
}

// Runs on every change of the overlay store, not just on opening and closing. was_open_ picks out
// the step from closed to open: a failure message survives changes while the dialog stays open,
// and goes at the first one that finds it open after it was closed.
void UninstallModal::on_overlay_change() {
    const auto* overlay = deps_.overlay.data();
    if (overlay && overlay->is_open(ModalKind::Uninstall)) {
        // A message of an earlier attempt goes when the dialog opens again.
        if (!was_open_) status_.reset();
        was_open_ = true;
    } else {
        was_open_ = false;
    }
    // Needed even if the dialog stays open, because render also reads the running flag from the
    // store.
    notify();
}

void UninstallModal::choose(zm_core::UninstallMode mode) {
    auto* overlay = deps_.overlay.data();
    // Lets one uninstall run at a time: a second click that arrives before the next render stops
    // here, without a sound.
    if (!overlay || overlay->uninstall_running()) return;
    if (deps_.play_sound) deps_.play_sound(sound::SoundKind::Click);
    overlay->set_uninstall_running(true);
    // Set before the run starts, so that a failure reported straight away is not overwritten by
    // the running text.
    status_ = kRunning;
    notify();
    if (!deps_.run) return;
    // The answer may come after the dialog is gone; the guarded pointer is then null and the
    // callback does nothing.
    deps_.run(mode, [self = QPointer<UninstallModal>(this)](const zm_core::CommandError& error) {
        if (!self) return;
        self->status_ = failure_status(error);
        self->notify();
    });
}

void UninstallModal::close_uninstall() {
    // The click sounds also while the uninstall runs; only the closing is refused.
    if (deps_.play_sound) deps_.play_sound(sound::SoundKind::Click);
    auto* overlay = deps_.overlay.data();
    if (overlay && !overlay->uninstall_running()) overlay->close(ModalKind::Uninstall);
}

draw::Element UninstallModal::render(draw::Canvas& window) {
    const auto* overlay = deps_.overlay.data();
    const bool running = overlay && overlay->uninstall_running();

    draw::Element choices = draw::div();
    choices.flex_col().gap(12).mb(16);
    for (const auto& choice : kChoices) {
        // A running uninstall leaves the choices without hover tween, pointer cursor and click
        // listener, at half opacity.
        if (running) {
            choices.child(choice_button(choice, false, 0, 0.5f, window));
            continue;
        }
        const auto hover = draw::keyed_anim(window, choice.id, theme::kHoverMs, theme::kHoverEase);
        draw::Element button = choice_button(choice, draw::anim_is_on(hover),
                                             draw::anim_value(hover, window), 1.0f, window);
        draw::on_hover_anim(button, hover);
        button.cursor_pointer().on_click(
            [this, mode = choice.mode](const draw::MouseEvent&, draw::EventCx&) { choose(mode); });
        choices.child(std::move(button));
    }

    draw::Element card = draw::modal_card("uninstall-card", kCardWidth);
    card
        .child(draw::modal_header(
            "Удалить лаунчер?",
            draw::Subtitle{"Выберите, что удалить. Действие необратимо, лаунчер закроется.", 19.5f},
            18.0f, kTextWidth, 28.0f, window))
        .child(std::move(choices));
    // The store's flag takes precedence over status_, so the running text shows for as long as the
    // flag is set, whatever message the view holds.
    const std::optional<std::string> line =
        running ? std::optional<std::string>(kRunning) : status_;
    // With nothing to say there is no status element at all, and the card is shorter by its height
    // and margin.
    if (line) {
        draw::Element status = draw::div();
        status.id("uninstall-status")
            .min_h(px(18))
            .mb(12)
            .text_size(13)
            .line_height(17)
            .text_colour(theme::kSecondaryText.hsla())
            .text_align(draw::TextAlign::Center)
            .child(draw::text(*line));
        card.child(std::move(status));
    }

    // Both branches use the same id, but the running one has no hover tween and no listener.
    draw::Element cancel;
    if (running) {
        cancel = draw::gradient_button("uninstall-cancel-btn", draw::ButtonVariant::Neutral,
                                       "Отмена", false, 0, 0.5f);
    } else {
        const auto hover =
            draw::keyed_anim(window, "uninstall-cancel-btn", theme::kHoverMs, theme::kHoverEase);
        cancel =
            draw::action_button("uninstall-cancel-btn", draw::ButtonVariant::Neutral, "Отмена",
                                draw::anim_value(hover, window), hover, draw::anim_is_on(hover));
        cancel.on_click([this](const draw::MouseEvent&, draw::EventCx&) { close_uninstall(); });
    }
    // As the footer's only child the button grows to its full width, in either state.
    cancel.grow(1).shrink(1).basis(px(0));
    draw::Element footer = draw::div();
    footer.flex().padding({16, 0, 0, 0}).child(std::move(cancel));
    card.child(std::move(footer));

    // The backdrop keeps its listener during an uninstall; close_uninstall does the refusing
    // there.
    draw::Element backdrop = draw::div();
    backdrop.id("uninstall-overlay")
        .inset_0()
        .bg(theme::kDialogBackdrop.hsla())
        .on_click([this](const draw::MouseEvent&, draw::EventCx&) { close_uninstall(); });

    draw::Element frame = draw::modal_frame(std::move(backdrop), std::move(card));
    frame.style().padding.top = 1.0f;
    return frame;
}

}  // namespace zm_ui::modals::uninstall
