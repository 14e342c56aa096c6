/*
 * Builds the play column from the auth, skin, launch, status and add-ons stores and drives its
 * hover and state animations. A store change ends in notify(), and render() then reads the stores
 * again. It first fixes now_ and reduce_ and clears animating_; the parts it builds move their
 * animations against that one time and raise animating_ while one still runs, which makes render()
 * ask for another frame. The nickname field is a real QLineEdit that keeps its own text, so
 * sync_nickname_input() carries store changes into it and textEdited carries typing back.
 */
#include "views/play.h"

#include <QEvent>
#include <QLineEdit>
#include <QValidator>
#include <array>
#include <string>
#include <utility>

#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/observe.h"
#include "zm_log/logger.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/draw/text.h"
#include "zm_ui/sounds.h"
#include "zm_ui/state/addons.h"
#include "zm_ui/state/auth.h"
#include "zm_ui/state/launch.h"
#include "zm_ui/state/status.h"

namespace zm_ui::views::play {

namespace {

using draw::GradientStop;
using draw::pct;
using draw::px;
using draw::Rgb;
using draw::Shadow;
using paint::ColorTransition;
using paint::ShadowTransition;
using state::launch::LaunchPhase;

constexpr std::uint32_t kSpinnerRate = 60;
// The section's content width: the 360 px play column less the section's
// padding of 24 and its 1 px border on each side.
constexpr float kSectionTextWidth = 360.0f - 2.0f * 24.0f - 2.0f;
constexpr Rgb kDotUnknown = theme::kMutedText;

// Targets for play_shadow_: play_button() picks one of these lists by state, and the transition
// blends toward it from whatever is showing.
constexpr std::array<Shadow, 2> kPlayRest{{{0, 4, 20, 0, theme::kAccent.with_alpha(0.4f), false},
                                           {0, 1, 0, 0, theme::kWhite.with_alpha(0.2f), true}}};
constexpr std::array<Shadow, 1> kPlayRunning{
    {{0, 4, 15, 0, theme::kOnline.with_alpha(0.4f), false}}};
constexpr std::array<Shadow, 1> kPlayBusy{{{0, 2, 8, 0, theme::kAccent.with_alpha(0.2f), false}}};
constexpr std::array<Shadow, 2> kPlayHover{{{0, 12, 28, 0, theme::kAccent.with_alpha(0.5f), false},
                                            {0, 1, 0, 0, theme::kWhite.with_alpha(0.3f), true}}};
constexpr std::array<GradientStop, 2> kFillRunning{
    {{theme::kOnline, 0.0f}, {theme::kOnlineDeep, 1.0f}}};
constexpr std::array<GradientStop, 3> kFillHover{
    {{theme::kAccentLight, 0.0f}, {theme::kAccent, 0.5f}, {theme::kAccentDeep, 1.0f}}};
constexpr std::array<GradientStop, 3> kFillRest{
    {{theme::kAccent, 0.0f}, {theme::kAccentDeep, 0.5f}, {theme::kDangerDeep, 1.0f}}};

constexpr std::array<Shadow, 2> kSection{{{0, 8, 32, 0, theme::kBlack.with_alpha(0.3f), false},
                                          {0, 1, 0, 0, theme::kWhite.with_alpha(0.03f), true}}};
constexpr std::array<GradientStop, 2> kHeadingText{
    {{theme::kText, 0.0f}, {theme::kSecondaryText, 1.0f}}};
constexpr std::array<Shadow, 2> kCard{{{0, 2, 8, 0, theme::kBlack.with_alpha(0.2f), false},
                                       {0, 1, 0, 0, theme::kWhite.with_alpha(0.03f), true}}};

std::vector<Shadow> list(std::span<const Shadow> s) {
    return {s.begin(), s.end()};
}

// The server status as the card shows it.
struct StatusLook {
    Rgb colour;
    // Empty for the unknown state, so the glow fades out.
    std::vector<Shadow> glow;
    std::string text;
};

// State 0 and unlisted values get the default look; status_card() passes 0 when it has no store.
// Only state 1 uses the player count: (1, 37) reads "37 чел.".
StatusLook status_look(std::uint32_t state, std::uint32_t players) {
    switch (state) {
        case 1:
            return {theme::kOnline,
                    {{0, 0, 12, 0, theme::kOnline.with_alpha(0.6f), false}},
                    std::to_string(players) + " чел."};
        case 2:
            return {
                theme::kDanger, {{0, 0, 8, 0, theme::kDanger.with_alpha(0.5f), false}}, "Оффлайн"};
        case 3:
            return {
                theme::kDanger, {{0, 0, 8, 0, theme::kDanger.with_alpha(0.5f), false}}, "Ошибка"};
        default:
            return {kDotUnknown, {}, "Проверка..."};
    }
}

// Refuses any edit that would make the text longer than the limit, so an
// over-long paste is refused whole instead of being cut.
class NicknameLimit : public QValidator {
  public:
    using QValidator::QValidator;
    // Text of exactly kNicknameLimit passes, and so does an empty one. size() counts UTF-16 units,
    // so a character outside the basic plane, such as an emoji, uses two. Invalid rather than
    // Intermediate is what makes QLineEdit drop the edit.
    State validate(QString& input, int&) const override {
        return input.size() > kNicknameLimit ? Invalid : Acceptable;
    }
};

}  // namespace

// Called while painting. Unchanged bounds return early, so an observer whose redraw paints the dot
// again doesn't set off an endless round of notifications. While bounds_ is still empty the first
// rectangle gets through.
void DotAnchor::publish(const QRectF& bounds) {
    if (bounds_ && *bounds_ == bounds) return;
    bounds_ = bounds;
    if (observer_) observer_->notify();
}

// Members initialise in the order the class declares them, so now_ must be declared ahead of the
// animations that read it here. They then start from the same instant.
PlayPanel::PlayPanel(PlayPanelDeps deps, draw::Canvas& window, std::shared_ptr<DotAnchor> anchor,
                     QObject* parent)
    : draw::View(parent),
      deps_(std::move(deps)),
      anchor_(std::move(anchor)),
      nickname_input_(window),
      now_(window.now()),
      play_shadow_(
          ShadowTransition::at(now_, list(kPlayRest), theme::kStateMs, draw::kEaseStandard)),
      dot_shadow_(ShadowTransition::at(now_, {}, theme::kStateMs, draw::kEase)),
      skin_hover_(draw::Anim::fresh(now_, theme::kStateMs, draw::kEaseStandard)),
      input_focus_(draw::Anim::fresh(now_, theme::kHoverMs, draw::kEaseStandard)),
      input_border_(
          ColorTransition::at(now_, theme::kBorder, theme::kHoverMs, draw::kEaseStandard)),
      login_hover_(draw::Anim::fresh(now_, theme::kHoverMs, draw::kEaseStandard)),
      login_lift_(draw::Anim::fresh(now_, theme::kHoverMs, draw::kEaseStandard)),
      login_opacity_(draw::Anim::fresh(now_, theme::kHoverMs, draw::kEaseStandard)),
      logout_hover_(draw::Anim::fresh(now_, theme::kCloseHoverMs, draw::kEase)),
      play_lift_(draw::Anim::fresh(now_, theme::kStateMs, draw::kEaseStandard)),
      play_opacity_(draw::Anim::fresh(now_, theme::kStateMs, draw::kEaseStandard)),
      play_sweep_(draw::Anim::fresh(now_, theme::kPlaySweepMs, draw::kEase)),
      play_progress_(draw::Anim::fresh(now_, theme::kBarMs, draw::kEase)),
      dot_colour_(ColorTransition::at(now_, kDotUnknown, theme::kStateMs, draw::kEase)) {
    login_opacity_.from = login_opacity_.to = login_opacity_.origin = 1.0f;
    play_opacity_.from = play_opacity_.to = play_opacity_.origin = 1.0f;
    // −1 is the target play_button() sets without hover, so the sweep starts at rest.
    play_sweep_.from = play_sweep_.to = play_sweep_.origin = -1.0f;

    QLineEdit& edit = nickname_input_.line_edit();
    edit.setFrame(false);
    edit.setPlaceholderText(QStringLiteral("Введите никнейм"));
    edit.setValidator(new NicknameLimit(&edit));
    edit.setFont(draw::make_font(draw::kInterfaceFamily, 15, 400));
    edit.setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = edit.palette();
    // Disabled is included because sync_nickname_input() disables the field once an account name
    // is known, and the text keeps its colours then. The transparent base lets what is drawn
    // beneath show through.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Window, Qt::transparent);
        palette.setColor(group, QPalette::Text, theme::kText.hsla().to_qcolor());
        palette.setColor(group, QPalette::PlaceholderText, theme::kMutedText.hsla().to_qcolor());
        palette.setColor(group, QPalette::Highlight, QColor(0x1e, 0x90, 0xff));
        palette.setColor(group, QPalette::HighlightedText, theme::kText.hsla().to_qcolor());
    }
    edit.setPalette(palette);
    edit.setAutoFillBackground(false);
    edit.installEventFilter(this);
    connect(&edit, &QLineEdit::textEdited, this, [auth = deps_.auth](const QString& text) {
        if (auth) auth->on_nickname_changed(text.toStdString());
    });

    if (deps_.clock) clock_demand_ = deps_.clock->demand();
    const auto& s = deps_;
    if (s.auth) {
        // repaint_on() isn't enough here: the field holds its own text and enabled state, which
        // must be brought up to date before the redraw.
        connect(s.auth.data(), &Store::changed, this, [this] {
            sync_nickname_input();
            notify();
        });
    }
    repaint_on(s.skin.data(), *this);
    repaint_on(s.launch.data(), *this);
    if (s.status) connect(s.status.data(), &Store::changed, this, &PlayPanel::on_status_change);
    repaint_on(s.addons.data(), *this);
    repaint_on(s.clock.data(), *this);
    // The signals report later changes only, so the nickname the store already has is taken over
    // here.
    sync_nickname_input();
}

PlayPanel::~PlayPanel() {
    set_animating(false);
}

// Focus belongs to the widget, not to a store, so without this a focus change would not reach
// notify(). The event is only observed here and then handed on to the base filter.
bool PlayPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) notify();
    return draw::View::eventFilter(watched, event);
}

// Each step compares the store with the last state seen and acts on a difference, so this can run
// on every store change without disturbing the user. The lock is settled before the focus request
// because setFocus() has no effect on a disabled widget.
void PlayPanel::sync_nickname_input() {
    const auto* auth = deps_.auth.data();
    if (!auth) return;
    QLineEdit& edit = nickname_input_.line_edit();
    // Setting the text moves the cursor to the end and clears the undo history, so it is done only
    // when the revision has moved.
    if (auth->nickname_rev() != nickname_seen_) {
        nickname_seen_ = auth->nickname_rev();
        // setText is not an edit: it does not come back to the store.
        edit.setText(QString::fromStdString(auth->nickname()));
    }
    // An account with an empty name leaves the field editable.
    const bool locked = auth->account() && !auth->account()->name.empty();
    if (locked != input_locked_) {
        input_locked_ = locked;
        edit.setEnabled(!locked);
        edit.update();
    }
    // This compares a revision, not the message, so a repeat of the same rule can still bring the
    // focus back.
    if (auth->rule_rev() != focus_request_seen_) {
        focus_request_seen_ = auth->rule_rev();
        edit.setFocus(Qt::OtherFocusReason);
        edit.setCursorPosition(edit.cursorPosition());  // restarts the caret's blink
    }
}

void PlayPanel::on_status_change() {
    const auto* status = deps_.status.data();
    if (!status || !status->window_visible()) set_animating(false);
    notify();
}

void PlayPanel::set_animating(bool on) {
    if (on == clock_demand_on_) return;
    clock_demand_on_ = on;
    clock_demand_.set(on ? std::optional(kSpinnerRate) : std::nullopt);
}

// The first match wins: a running game hides a busy button, and both hide an add-on install. A
// missing store adds nothing, so with neither store the answer is Ready. The button's look and its
// click handler both ask here.
PlayState PlayPanel::play_state() const {
    const auto* launch = deps_.launch.data();
    const auto* addons = deps_.addons.data();
    if (launch && launch->phase() == LaunchPhase::GameRunning) return PlayState::Running;
    if (launch && launch->view().button_busy) return PlayState::Busy;
    if (addons && !addons->installing().empty()) return PlayState::Installing;
    return PlayState::Ready;
}

// Moves anim toward target and returns its value at now_, so it belongs inside a render, after
// now_ is set. An animation still moving raises animating_, which keeps the frames coming; with
// immediate set the value jumps.
float PlayPanel::sample(draw::Anim& anim, float target, bool immediate) {
    anim.replay_to(now_, target, immediate);
    if (anim.is_running(now_)) animating_ = true;
    return anim.value(now_);
}

draw::Element PlayPanel::render(draw::Canvas& window) {
    // These three come before any part is built: the parts read now_ and reduce_ and may raise
    // animating_, so clearing it later would lose their request.
    reduce_ = window.reduce_motion();
    now_ = window.now();
    animating_ = false;

    draw::FillCanvas fill;
    fill.fills.push_back(draw::Fill::linear(145.0f, theme::kSectionFill));
    fill.shadows = list(kSection);
    fill.radius = 20;
    fill.outset = 1;
    draw::Element background = draw::fill_canvas(std::move(fill));
    background.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));

    draw::Element section = draw::div();
    section.id("play-section")
        .relative()
        .w(pct(100))
        .h(pct(100))
        .flex_col()
        .gap(16)
        .pad(24)
        .border(1, theme::kBorder.hsla())
        .rounded(20)
        .overflow_hidden()
        .shadows(draw::outer_box_shadows(kSection))
        .child(std::move(background))
        .child(heading(window))
        .child(skin_row(window))
        .child(nickname_row(window));
    if (const auto* auth = deps_.auth.data(); auth && auth->rule_message()) {
        // The rule is wider than the column: it wraps.
        draw::ParaStyle style;
        style.colour = theme::kText.hsla();
        style.size = 14;
        style.weight = theme::kBody.weight;
        style.line_height = 18;
        style.width = kSectionTextWidth;
        draw::Element rule = draw::paragraph(*auth->rule_message(), style, window);
        rule.id("nickname-rule").flex_none();
        section.child(std::move(rule));
    }
    section.child(play_button(window));
    shortcuts(window, section);
    section.child(status_card(window));

    // Checked last, once the parts have had their chance to raise the flag. Each render decides
    // anew, so the frames stop by themselves when nothing moves.
    if (animating_) window.request_animation_frame();
    draw::Element root = draw::div();
    root.id("play-panel").relative().w(pct(100)).h(pct(100)).child(std::move(section));
    return root;
}

draw::Element PlayPanel::heading(draw::Canvas& window) {
    const std::string title = "Игра";
    // The run length is in bytes: the four Cyrillic letters of the title make 8 in UTF-8.
    const draw::TextRun plain{title.size(), draw::kInterfaceFamily, 600, theme::kText.hsla()};
    // Size 18 and weight 600 must agree between this shaped line and the element below, or the
    // colours would be worked out for other glyph positions.
    const auto line = window.text_system().shape(title, std::span(&plain, 1), 18);
    // The gradient spans the section's 310 px text width and the 22 px line, not the title's own
    // extent, so the short title shows just the first part of the fade.
    const paint::TextGradient gradient{135.0f, kHeadingText, 310.0f, 22.0f};
    draw::Element title_el = draw::div();
    title_el.id("play-title")
        .text_size(18)
        .font_weight(600)
        .line_height(22)
        .mb(4)
        .child(draw::styled_text(
            title, paint::gradient_text_runs(*line, gradient, draw::kInterfaceFamily, 600)));
    draw::Element subtitle = draw::div();
    subtitle.text_size(13)
        .line_height(17)
        .text_colour(theme::kMutedText.hsla())
        .child(draw::text("Введите никнейм и запускайте игру"));
    draw::Element column = draw::div();
    column.flex_col().flex_none().mb(4).child(std::move(title_el)).child(std::move(subtitle));
    return column;
}

draw::Element PlayPanel::play_button(draw::Canvas& window) {
    const auto* launch = deps_.launch.data();
    // Without a launch store the button still draws, from the default status.
    const auto view = launch ? launch->view() : zm_logic::launch::default_launch_status();
    const PlayState state = play_state();
    const bool running = state == PlayState::Running;
    const bool busy = state == PlayState::Busy;
    const bool installing = deps_.addons && !deps_.addons->installing().empty();
    // disabled stops the hover lift; blocked adds an install under way, turns off the sweep and
    // changes the cursor.
    const bool disabled = busy || running;
    const bool blocked = disabled || installing;
    const bool enabled = !blocked;

    const std::string label = running ? "Игра запущена" : view.button_label;
    const float lift = sample(play_lift_, play_hovered_ && !disabled ? 3.0f : 0.0f, reduce_);
    std::vector<Shadow> shadows;
    // Dimmed to 0.6 while busy or installing, but a running game is set back to full below even
    // during an install.
    float opacity_target = installing ? 0.6f : 1.0f;
    if (running) {
        shadows = list(kPlayRunning);
        opacity_target = 1.0f;
    } else if (busy) {
        shadows = list(kPlayBusy);
        opacity_target = 0.6f;
    } else if (play_hovered_) {
        shadows = list(kPlayHover);
    } else {
        shadows = list(kPlayRest);
    }
    // A shadow list can't go through sample(), which handles single floats, so animating_ is
    // raised by hand.
    play_shadow_.set(now_, std::move(shadows), reduce_);
    if (play_shadow_.is_running(now_)) animating_ = true;
    // Opacity isn't set on the button as a whole: the overlay, the label with its icon and the
    // outer shadow each take it separately.
    const float opacity = sample(play_opacity_, opacity_target, reduce_);
    // While blocked the sweep isn't drawn, so it jumps to its target and costs no frames.
    const float sweep = sample(play_sweep_, play_hovered_ ? 1.0f : -1.0f, reduce_ || !enabled);
    const bool visible = busy && view.button_progress_visible && !running;
    // Animates only if the bar was already visible in the previous render. A new bar jumps: after
    // a launch that ended at 100, one that begins at 5 starts at 5 instead of running backwards.
    // progress_shown_ must therefore be updated after this call.
    const float progress =
        sample(play_progress_, view.button_progress, reduce_ || !(progress_shown_ && visible));
    progress_shown_ = visible;
    const auto shown_shadows = play_shadow_.value(now_);

    const std::span<const GradientStop> stops =
        running         ? std::span<const GradientStop>(kFillRunning)
        : play_hovered_ ? std::span<const GradientStop>(kFillHover)
                        : kFillRest;
    // Mixed with the panel colour in advance instead of drawing translucent text: white at opacity
    // 1, 60% white over the panel at 0.6.
    const Rgb text_colour = Rgb::over(theme::kWhite, theme::kPanel, opacity);

    draw::Element fill =
        draw::fill_canvas({{draw::Fill::linear(135.0f, stops)}, shown_shadows, 14, 0, 1});
    fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    paint::PlayOverlay overlay;
    if (enabled) overlay.sweep = sweep;
    if (visible) overlay.progress = progress / 100.0f;
    overlay.opacity = opacity;
    // The key must name everything the closure draws from, or a changed overlay could keep its old
    // picture. has_value() is listed beside the value so that an absent sweep differs from one at
    // 0.
    draw::Element overlay_el =
        draw::paint_box([overlay](draw::PaintCx& cx,
                                  const QRectF& b) { paint::paint_play_overlay(cx, b, overlay); },
                        draw::paint_key("play-overlay:", overlay.sweep.has_value(),
                                        overlay.sweep.value_or(0.0f), overlay.progress.has_value(),
                                        overlay.progress.value_or(0.0f), overlay.opacity));
    overlay_el.id("play-overlay").absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));

    draw::Element label_block = draw::div();
    label_block.relative().flex_none();
    // Two faint dark copies, 1 and 2 px lower, act as the label's shadow. They scale with opacity,
    // so at 0.6 the first has alpha 0.06. Being absolute they take no room; the main label, added
    // last, sizes the block and lies on top.
    for (const auto& [top, alpha] : {std::pair{1.0f, 0.1f}, std::pair{2.0f, 0.035f}}) {
        draw::Element copy = paint::letter_spaced_text(window, label, 16, 700, 0.5f, 21,
                                                       theme::kBlack.with_alpha(alpha * opacity));
        copy.absolute().left(px(0)).top(px(top));
        label_block.child(std::move(copy));
    }
    draw::Element main_label =
        paint::letter_spaced_text(window, label, 16, 700, 0.5f, 21, text_colour);
    main_label.id("play-label");
    label_block.child(std::move(main_label));
    draw::Element content = draw::div();
    content.mt(1)
        .flex_none()
        .flex()
        .items_center()
        .gap(8)
        .text_size(16)
        .font_weight(700)
        .line_height(21)
        .text_colour(text_colour.hsla())
        .child(draw::svg_icon("icons/play.svg", 20, text_colour))
        .child(std::move(label_block));

    // Copies for the handlers, which run after this render has returned; the QPointers read as
    // null once their object is destroyed.
    const PlaySound play_sound = deps_.play_sound;
    const QPointer<state::launch::LaunchStore> store = deps_.launch;
    const QPointer<PlayPanel> self(this);
    draw::Element button = draw::div();
    // lift raises the button through a negative relative offset, so its neighbours keep their
    // places.
    button.id("play-btn")
        .relative()
        .top(px(-lift))
        .flex_none()
        .w(pct(100))
        .h(px(56))
        .flex()
        .items_center()
        .justify_center()
        .rounded(14)
        .shadows(draw::outer_box_shadows(paint::scale_shadow_alpha(shown_shadows, opacity)))
        .cursor(blocked ? Qt::ForbiddenCursor : Qt::PointingHandCursor)
        .child(std::move(fill))
        .child(std::move(overlay_el))
        .child(std::move(content))
        .on_hover([self](bool hovered, draw::EventCx&) {
            if (!self || self->play_hovered_ == hovered) return;
            self->play_hovered_ = hovered;
            self->notify();
        })
        .on_click([play_sound, store, self](const draw::MouseEvent&, draw::EventCx&) {
            if (!self) return;
            // The state is asked for again at the click, as it may have changed since the button
            // was drawn.
            const PlayState now_state = self->play_state();
            if (now_state == PlayState::Busy || now_state == PlayState::Running) return;
            if (play_sound) play_sound(sound::SoundKind::Start);
            if (store) store->play();
        });
    return button;
}

void PlayPanel::shortcuts(draw::Canvas& window, draw::Element& column) {
    // anim_id keys the hover animation kept between renders, so it has to differ for each button
    // or they would light up together.
    const auto make = [&](const char* id, const char* anim_id, draw::IconButtonShape shape,
                          draw::IconButtonTone tone, const char* label, const char* icon,
                          const Command& action) {
        auto anim = draw::keyed_anim(window, anim_id, theme::kHoverMs, theme::kHoverEase);
        const float t = draw::anim_value(anim, window);
        draw::Element b =
            draw::icon_button(id, shape, tone, label, t, draw::anim_is_on(anim), icon, anim);
        // Captured by value: the handler outlives this call, while action is only a reference. An
        // empty command is ignored.
        b.on_click([action](const draw::MouseEvent&, draw::EventCx&) {
            if (action) action();
        });
        return b;
    };
    draw::Element mods = make("mods-folder-btn", "play-mods-btn-anim",
                              draw::IconButtonShape::Raised, draw::IconButtonTone::Orange,
                              "Папка с модами", "icons/folder.svg", deps_.open_mods_folder);
    // With flex_1 and a minimum width of 0 both buttons share the row equally whatever their
    // labels: (310 − 10) / 2 = 150 px each.
    mods.flex_1().min_w(px(0));
    draw::Element settings =
        make("settings-btn", "play-settings-btn-anim", draw::IconButtonShape::Raised,
             draw::IconButtonTone::Violet, "Настройки", "icons/settings.svg", deps_.open_settings);
    settings.flex_1().min_w(px(0));
    draw::Element row = draw::div();
    row.flex().flex_none().gap(10).child(std::move(mods)).child(std::move(settings));
    draw::Element addons =
        make("addons-btn", "play-addons-btn-anim", draw::IconButtonShape::Flat,
             draw::IconButtonTone::Orange, "Дополнения", "icons/layers.svg", deps_.open_addons);
    // The negative margins put it 10 px from the row and the card, not the column's 16.
    addons.w(pct(100)).flex_none().mt(-6).mb(-6);
    column.child(std::move(row)).child(std::move(addons));
}

draw::Element PlayPanel::status_card(draw::Canvas&) {
    const auto* status = deps_.status.data();
    const StatusLook look =
        status_look(status ? status->state() : 0, status ? status->players_online() : 0);
    // With reduced motion both transitions jump. They bypass sample(), hence the separate check
    // that raises animating_.
    dot_colour_.set(now_, look.colour, reduce_);
    dot_shadow_.set(now_, look.glow, reduce_);
    if (dot_colour_.is_running(now_) || dot_shadow_.is_running(now_)) animating_ = true;

    // The closure holds its own share of the anchor, so publishing at paint time can't meet a
    // freed one.
    std::shared_ptr<DotAnchor> anchor = anchor_;
    // It draws nothing: unmoved, it needs no repaint (a move repaints it and so publishes).
    draw::Element anchor_canvas = draw::paint_box(
        [anchor](draw::PaintCx&, const QRectF& b) {
            if (anchor) anchor->publish(b);
        },
        "status-dot-anchor");
    // Filling the dot makes the published rectangle the dot's own 10 px square.
    anchor_canvas.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    const auto glow = dot_shadow_.value(now_);
    draw::Element dot = draw::div();
    dot.id("status-dot")
        .relative()
        .flex_none()
        .w(px(10))
        .h(px(10))
        .rounded(9999)
        .bg(dot_colour_.value(now_).hsla())
        .shadows(draw::outer_box_shadows(glow))
        .child(std::move(anchor_canvas));
    draw::Element label = draw::div();
    label.text_size(14)
        .line_height(18)
        .text_colour(theme::kSecondaryText.hsla())
        .child(draw::text("Онлайн сервера"));
    draw::Element left = draw::div();
    left.flex().items_center().gap(10).child(std::move(dot)).child(std::move(label));
    draw::Element value = draw::div();
    value.id("status-value")
        .text_size(14)
        .font_weight(600)
        .line_height(18)
        .text_align(draw::TextAlign::Right)
        .text_colour(look.colour.hsla())
        .child(draw::text(look.text));

    // Radius 12 and outset 1 go with the card's rounding and its 1 px border and must change with
    // them.
    draw::Element fill = draw::fill_canvas(
        {{draw::Fill::linear(135.0f, theme::kInnerCardFill)}, list(kCard), 12, 1, 1});
    fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    draw::Element card = draw::div();
    card.id("status-card")
        .relative()
        .flex_none()
        .flex()
        .justify(draw::Justify::SpaceBetween)
        .items_center()
        .padding({16, 20, 16, 20})
        .border(1, theme::kBorder.hsla())
        .rounded(12)
        .shadows(draw::outer_box_shadows(kCard))
        .child(std::move(fill))
        .child(std::move(left))
        .child(std::move(value));
    return card;
}

}  // namespace zm_ui::views::play
