/*
 * Builds the settings dialog, in which the user edits a draft that is kept only on Save. The
 * settings store owns the draft: render starts one if none exists, shows its values, and the
 * controls send their changes back to the store, whose signal repaints the dialog. The modal
 * itself keeps passing state such as focus, hover, the memory slider's drag and the open list of
 * graphics cards, and resets it when the overlay store reports the dialog closed. While a drag or
 * the list is active, render lays extra window-wide layers over the card to catch the pointer.
 */
#include "modals/settings.h"

#include <QEvent>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "modals/settings/parts.h"
#include "theme.h"
#include "views/observe.h"
#include "zm_logic/launch.h"
#include "zm_ui/sounds.h"

namespace zm_ui::modals::settings {

namespace {

using draw::pct;
using draw::px;
using draw::Rgb;
using draw::Shadow;
using state::overlay::ModalKind;
using state::settings::SettingsToggle;

// Ties a switch on screen to its setting. The table's order is the order of the rows, while
// toggles_ is indexed by the enum's value, so rows can be moved without touching the animations.
struct ToggleRow {
    SettingsToggle toggle;
    const char* row_id;
    const char* label;
    const char* switch_id;
};
constexpr std::array<ToggleRow, 4> kToggleRows{{
    {SettingsToggle::AutoConnect, "auto-connect-row", "Авто-подключение к серверу", "auto-connect"},
    {SettingsToggle::SoundsEnabled, "sounds-enabled-row", "Звуки лаунчера", "sounds-enabled"},
    {SettingsToggle::ReopenLauncher, "reopen-launcher-row", "Открывать лаунчер после выхода",
     "reopen-launcher"},
    {SettingsToggle::TerminalBgEnabled, "terminal-bg-enabled-row", "Анимированный фон",
     "terminal-bg-enabled"},
}};

// Indexed by the numeric value of GpuPreference, and the index of a clicked row is sent back to
// the store as the new value. The order here must therefore follow the enum.
constexpr std::array<const char*, 3> kGpuLabels{
    "Использовать системные настройки",
    "Использовать встроенную видеокарту",
    "Использовать дискретную видеокарту",
};

// The card's padding and border on both sides, and the gap between the columns.
constexpr float kCardInsets = 66.0f;
constexpr float kColumnGap = 32.0f;
// The thumb at rest. slider_value takes this width off the track to get the thumb's travel, and
// thumb() places it by the same rule, so the two have to change together.
constexpr float kThumbSize = 24.0f;

constexpr std::array<Shadow, 2> kTrackShadows{
    {{0, 2, 4, 0, theme::kBlack.with_alpha(0.3f), true},
     {0, 1, 0, 0, theme::kWhite.with_alpha(0.05f), false}}};
// The resting and hover lists match entry by entry, two outer shadows and then an inset one, so
// blending them pairs like with like.
constexpr std::array<Shadow, 3> kThumbRest{{{0, 4, 12, 0, theme::kAccent.with_alpha(0.5f), false},
                                            {0, 0, 0, 3, theme::kAccent.with_alpha(0.2f), false},
                                            {0, 1, 0, 0, theme::kWhite.with_alpha(0.3f), true}}};
constexpr std::array<Shadow, 3> kThumbHover{{{0, 6, 20, 0, theme::kAccent.with_alpha(0.6f), false},
                                             {0, 0, 0, 5, theme::kAccent.with_alpha(0.15f), false},
                                             {0, 1, 0, 0, theme::kWhite.with_alpha(0.3f), true}}};
constexpr std::array<Shadow, 2> kSelectFocus{
    {{0, 2, 4, 0, theme::kBlack.with_alpha(0.2f), true},
     {0, 0, 0, 3, theme::kAccent.with_alpha(0.15f), false}}};
constexpr std::array<draw::GradientStop, 3> kThumbFill{
    {{theme::kAccentLight, 0.0f}, {theme::kAccent, 0.5f}, {theme::kAccentDeep, 1.0f}}};
constexpr Rgb kListBorder = Rgb::hex(0x767676);
constexpr Rgb kListBackground = Rgb::hex(0x1a1a1a);
constexpr Rgb kListHighlight = Rgb::hex(0x0078d7);

// The return after the switch covers a value outside the four cases and reads it as off.
bool flag_of(const zm_core::Settings& settings, SettingsToggle toggle) {
    switch (toggle) {
        case SettingsToggle::AutoConnect:
            return settings.auto_connect;
        case SettingsToggle::SoundsEnabled:
            return settings.sounds_enabled;
        case SettingsToggle::ReopenLauncher:
            return settings.reopen_launcher;
        case SettingsToggle::TerminalBgEnabled:
            return settings.terminal_bg_enabled;
    }
    return false;
}

// A stored value without a label falls back to the first entry, which keeps the lookup in
// kGpuLabels inside the array.
std::size_t gpu_index(zm_core::GpuPreference preference) {
    const auto i = static_cast<std::size_t>(preference);
    return i < kGpuLabels.size() ? i : 0;
}

draw::Element section_label(const char* text) {
    draw::Element label = draw::div();
    label.text_size(13)
        .line_height(17)
        .text_colour(theme::kSecondaryText.hsla())
        .mb(10)
        .child(draw::text(text));
    return label;
}

// The thumb: its shadows, the gradient, the inset shadows inside a 2s ring, and
// a faint white border.
void paint_ram_thumb(draw::PaintCx& cx, const QRectF& b, const std::vector<Shadow>& shadows,
                     float s) {
    const float r = static_cast<float>(b.width()) / 2;
    std::vector<draw::BoxShadow> outer;
    std::vector<draw::BoxShadow> inset;
    // The outer shadows go under the gradient and the inset ones over it, so they are sorted
    // first.
    for (const auto& shadow : draw::to_box_shadows(shadows))
        (shadow.inset ? inset : outer).push_back(shadow);
    cx.paint_shadows(b, draw::Corners::all(r), outer);
    const std::array<draw::Fill, 1> fill{draw::Fill::linear(135.0f, kThumbFill)};
    draw::paint_fills(cx, b, draw::Corners::all(r), fill, 1.0f);
    // At a scale of 1 the 24 wide thumb leaves an inner circle of 20, and the inset highlight
    // follows that circle rather than the outer edge.
    const QRectF inner = b.adjusted(2 * s, 2 * s, -2 * s, -2 * s);
    cx.paint_shadows(inner, draw::Corners::all(static_cast<float>(inner.width()) / 2), inset);
    cx.paint_border(b, draw::Corners::all(r), 2 * s, theme::kWhite.with_alpha(0.1f).hsla());
}

}  // namespace

std::uint32_t slider_value(float x, float left, float width, std::uint32_t min, std::uint32_t max,
                           std::uint32_t step) {
    const float usable = width - kThumbSize;
    float t = 0.0f;
    // A track no wider than the thumb, such as one whose bounds aren't known yet, leaves t at 0
    // and so gives the minimum.
    if (usable > 0) t = std::min(std::max((x - left - kThumbSize / 2) / usable, 0.0f), 1.0f);
    const double lo = min;
    // A range whose maximum is below its minimum collapses to the minimum, which keeps the clamp
    // below valid.
    const double hi = std::max(max, min);
    const double u = std::clamp(t * (hi - lo) + lo, lo, hi) - lo;
    // std::round takes halves away from zero.
    const double snapped = step == 0 ? u + lo : std::round(u / step) * step + lo;
    // Converting a double outside the range of the integer type is undefined, so the value is
    // limited first.
    const double limit = std::numeric_limits<std::uint32_t>::max();
    const auto v = static_cast<std::uint32_t>(std::clamp(snapped, 0.0, limit));
    // Rounding to a step can pass the maximum: from 1000 to 2000 in steps of 400, the right end is
    // 2.5 steps, rounds to 3 and gives 2200, cut here to 2000.
    return std::min(v, std::max(max, min));
}

// The reverse of slider_value without the pixels: 4608 between 1024 and 8192 gives 0.5. The first
// test avoids both a division by zero and an unsigned wrap, and a value outside the range puts the
// thumb at the nearer end.
float slider_fraction(std::uint32_t value, std::uint32_t min, std::uint32_t max) {
    if (max <= min) return 0.0f;
    const auto v = std::clamp(value, min, max);
    return std::min(1.0f, static_cast<float>(v - min) / static_cast<float>(max - min));
}

// Sets up the animations, fields and subscriptions once, for as long as the dialog object lives.
// Opening and closing don't rebuild it, which is why reset_on_close has to return the passing
// state to rest.
SettingsModal::SettingsModal(SettingsModalDeps deps, draw::Canvas& window, QObject* parent)
    : draw::View(parent),
      deps_(std::move(deps)),
      window_(window),
      java_input_(window),
      game_dir_input_(window),
      thumb_scale_(draw::Anim::fresh(window.now(), theme::kHoverMs, draw::kEaseStandard)) {
    // The scale rests at 1, so the start, the end and the origin of the tween are all put there;
    // the first render then has no growth to play.
    thumb_scale_.from = thumb_scale_.to = thumb_scale_.origin = 1.0f;
    const auto now = window.now();
    for (auto& toggle : toggles_) {
        toggle = std::make_shared<draw::AnimEntity>(
            draw::Anim::fresh(now, theme::kStateMs, draw::kEaseStandard), window);
        toggle->observe(*this);
    }
    for (auto* focus : {&java_focus_, &game_dir_focus_, &gpu_focus_anim_}) {
        *focus = std::make_shared<draw::AnimEntity>(
            draw::Anim::fresh(now, theme::kCloseHoverMs, draw::kEase), window);
        (*focus)->observe(*this);
    }
    parts::prepare_path_input(java_input_, "Авто-определение");
    parts::prepare_path_input(game_dir_input_, "По умолчанию");
    // The fields are plain Qt widgets, so their focus changes reach the dialog through
    // eventFilter.
    java_input_.line_edit().installEventFilter(this);
    game_dir_input_.line_edit().installEventFilter(this);

    views::repaint_on(deps_.settings.data(), *this);
    if (deps_.overlay) {
        // Records the present state first, so the first overlay change is compared with what is
        // really on screen.
        was_open_ = deps_.overlay->is_open(ModalKind::Settings);
        connect(deps_.overlay.data(), &Store::changed, this, &SettingsModal::reset_on_close);
    }
    if (deps_.status)
        connect(deps_.status.data(), &Store::changed, this, &SettingsModal::on_status_change);
}

SettingsModal::~SettingsModal() = default;

// Lights or dims a field's focus ring as it gains or loses focus. The event is then passed on to
// the base class, so the fields still handle it themselves.
bool SettingsModal::eventFilter(QObject* watched, QEvent* event) {
    const bool in = event->type() == QEvent::FocusIn;
    if (in || event->type() == QEvent::FocusOut) {
        if (watched == &java_input_.line_edit()) draw::anim_set_on(java_focus_, in);
        if (watched == &game_dir_input_.line_edit()) draw::anim_set_on(game_dir_focus_, in);
    }
    return draw::View::eventFilter(watched, event);
}

// A hidden window ends the drag and closes the list, so neither is still active when the window
// returns.
void SettingsModal::on_status_change() {
    const auto* status = deps_.status.data();
    if (status && !status->window_visible()) end_drag_and_list();
}

void SettingsModal::end_drag_and_list() {
    // Status changes can come often, so nothing is repainted unless something really ends.
    if (!gpu_open_ && !ram_dragging_ && !ram_thumb_pressed_) return;
    gpu_open_ = false;
    ram_dragging_ = false;
    ram_thumb_pressed_ = false;
    notify();
}

// Runs on every overlay change, but gets past the first test only on the step from open to closed.
// It clears what must not survive until the next opening; the draft isn't touched here.
void SettingsModal::reset_on_close() {
    const auto* overlay = deps_.overlay.data();
    const bool open = overlay && overlay->is_open(ModalKind::Settings);
    if (open || !was_open_) {
        was_open_ = open;
        return;
    }
    was_open_ = false;
    gpu_open_ = false;
    gpu_hovered_.reset();
    gpu_focused_ = false;
    thumb_scale_ = draw::Anim::fresh(window_.now(), theme::kHoverMs, draw::kEaseStandard);
    thumb_scale_.from = thumb_scale_.to = thumb_scale_.origin = 1.0f;
    // A new cell rather than a cleared one: the paint closure of an earlier frame shares the old
    // cell and may still write to it.
    ram_track_bounds_ = std::make_shared<QRectF>();
    ram_dragging_ = false;
    ram_thumb_pressed_ = false;
    for (auto* input : {&java_input_, &game_dir_input_}) {
        // Hands the keyboard back to the window, so typing doesn't go on into a field of a closed
        // dialog.
        if (input->line_edit().hasFocus()) window_.setFocus(Qt::OtherFocusReason);
    }
    // Off at once: the next opening starts at rest.
    for (const auto& focus : {java_focus_, game_dir_focus_, gpu_focus_anim_}) {
        focus->anim().set_on(window_.now(), false, true);
        focus->notify();
    }
    notify();
}

// Copies the shown paths into the fields at each render, which is how a folder picked or reset
// elsewhere appears in them.
void SettingsModal::sync_inputs(const zm_core::Settings& shown) {
    // setText is not an edit: nothing comes back to the draft.
    const auto sync = [](draw::TextInput& input, const std::string& value) {
        const QString text = QString::fromStdString(value);
        // The comparison matters: setText moves the cursor to the end and drops the selection,
        // which would disturb the user in the middle of typing.
        if (input.line_edit().text() != text) input.line_edit().setText(text);
    };
    sync(java_input_, shown.java_path);
    sync(game_dir_input_, shown.game_dir);
}

// The store flips the flag and returns its new state, or nothing if it made no change, in which
// case there is neither sound nor motion.
void SettingsModal::toggle_setting(SettingsToggle toggle) {
    auto* store = deps_.settings.data();
    if (!store) return;
    const auto now_on = store->toggle(toggle);
    if (!now_on) return;
    // Only the server switch clicks; the other three are silent.
    if (toggle == SettingsToggle::AutoConnect && deps_.play_sound)
        deps_.play_sound(sound::SoundKind::Click);
    // Starting the tween here makes the animation agree with the draft before the next render.
    // Render snaps a switch that disagrees, so without this line the click would show no movement.
    draw::anim_set_on(toggles_[static_cast<std::size_t>(toggle)], *now_on);
}

// Uses the track bounds stored by the last paint, so it depends on a frame having been drawn.
// Without a draft there is nothing to change and the drag is ignored.
void SettingsModal::on_ram_drag(float x) {
    auto* store = deps_.settings.data();
    if (!store || !store->draft()) return;
    const auto& slider = store->ram_slider();
    const QRectF bounds = *ram_track_bounds_;
    const std::uint32_t v =
        slider_value(x, static_cast<float>(bounds.left()), static_cast<float>(bounds.width()),
                     slider.min_mb, slider.max_mb, slider.step_mb);
    // The tick sounds when the store reports true for the new value, not on each pointer move.
    if (store->set_draft_ram(v) && deps_.play_sound) deps_.play_sound(sound::SoundKind::Tick);
}

// Runs on the press itself, after the card's capture handler has cleared gpu_focused_, and so sets
// it again. The highlight starts at the current choice, or at the default one without a draft.
void SettingsModal::toggle_gpu_list() {
    gpu_focused_ = true;
    draw::anim_set_on(gpu_focus_anim_, true);
    const auto* store = deps_.settings.data();
    const auto preference =
        store && store->draft() ? store->draft()->gpu_preference : zm_core::GpuPreference::Default;
    gpu_hovered_ = gpu_index(preference);
    gpu_open_ = !gpu_open_;
    notify();
}

// The list closes whatever the store answers; the click sounds only if the store reports true.
void SettingsModal::select_gpu_option(std::uint8_t value) {
    gpu_open_ = false;
    auto* store = deps_.settings.data();
    if (store && store->set_draft_gpu(value) && deps_.play_sound)
        deps_.play_sound(sound::SoundKind::Click);
    notify();
}

// Builds the slider's round thumb for a fraction t of the range. Size, shadows and position all
// follow one animated scale, so the thumb grows around its centre.
draw::Element SettingsModal::thumb(float t, draw::Canvas& window) {
    const auto hover =
        draw::keyed_anim(window, "ram-thumb-hover", theme::kHoverMs, draw::kEaseStandard);
    const float h = draw::anim_value(hover, window);
    // A press wins over a hover. The 24 wide thumb becomes 25.2 when pressed, 27.6 when hovered,
    // and goes back to 24 otherwise.
    const float target = ram_thumb_pressed_ ? 1.05f : draw::anim_is_on(hover) ? 1.15f : 1.0f;
    const auto now = window.now();
    thumb_scale_.animate_to(now, target, window.reduce_motion());
    // Frames only while the scale moves: a resting dialog draws none.
    if (thumb_scale_.is_running(now)) window.request_animation_frame();
    const float s = thumb_scale_.value(now);
    const float d = kThumbSize * s;

    auto shadows = draw::lerp_shadows(kThumbRest, kThumbHover, h);
    // The shadows are defined for the resting size, so they are scaled along with the thumb.
    for (auto& shadow : shadows) {
        shadow.x *= s;
        shadow.y *= s;
        shadow.blur *= s;
        shadow.spread *= s;
    }
    // Both values are copied into the closure, which is called after this method has returned.
    draw::Element canvas = draw::paint_box(
        [shadows, s](draw::PaintCx& cx, const QRectF& b) { paint_ram_thumb(cx, b, shadows, s); });
    canvas.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));

    // The percentage and the margin together put the thumb's centre at 12 + t * (W - 24), the
    // inverse of slider_value. With W = 324, t = 0.5 and d = 24, the left edge is 162 + 12 - 12 -
    // 12 = 150 and the centre 162. Taking off half of d keeps the centre still while the scale
    // changes, and 9 is the middle of the 18 high area.
    draw::Element element = draw::div();
    element.id("ram-thumb")
        .absolute()
        .w(px(d))
        .h(px(d))
        .left(pct(t * 100))
        .ml(12 - kThumbSize * t - d / 2)
        .top(px(9 - d / 2))
        .cursor_pointer()
        .child(std::move(canvas))
        .on_mouse_down(Qt::LeftButton, [this](const draw::MouseEvent&, draw::EventCx& cx) {
            // A press on the thumb starts a drag without changing the value; the first pointer
            // move does that. Stopping the event keeps the press from also counting as one on the
            // track.
            ram_dragging_ = true;
            ram_thumb_pressed_ = true;
            cx.stop_propagation();
            notify();
        });
    draw::on_hover_anim(element, hover);
    return element;
}

// Shows the memory label, the slider with its tick labels and, if the chosen amount calls for it,
// a warning. body_width must be the real width of the column, because the warning's text is
// wrapped to it.
draw::Element SettingsModal::memory_section(const zm_core::Settings& shown, float body_width,
                                            draw::Canvas& window) {
    const auto* store = deps_.settings.data();
    // Without a store the presets supply a usable range, so the slider can still be drawn.
    const auto slider = store ? store->ram_slider() : zm_logic::launch::ram_presets();
    const float t = slider_fraction(shown.ram, slider.min_mb, slider.max_mb);

    draw::Element label = draw::div();
    label.id("ram-label")
        .text_size(13)
        .line_height(17)
        .text_colour(theme::kSecondaryText.hsla())
        .mb(10)
        .child(draw::text("Выделенная ОЗУ: " + std::to_string(shown.ram) + " MB"));

    // Prepaint: the area's bounds for the drag, kept out of layout queries.
    draw::Element bounds_cell =
        draw::paint_box([cell = ram_track_bounds_](draw::PaintCx&, const QRectF& b) { *cell = b; });
    bounds_cell.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));

    draw::Element track = draw::div();
    track.id("ram-track")
        .absolute()
        .top(px(4))
        .left(px(0))
        .w(pct(100))
        .h(px(10))
        .rounded(6)
        .cursor_pointer()
        .shadows(draw::outer_box_shadows(kTrackShadows))
        .child([&] {
            draw::Element fill =
                draw::fill_canvas({{draw::Fill::linear(135.0f, theme::kSunkenFill)},
                                   {kTrackShadows.begin(), kTrackShadows.end()},
                                   6,
                                   0,
                                   1});
            fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
            return fill;
        }())
        .on_mouse_down(Qt::LeftButton, [this](const draw::MouseEvent& e, draw::EventCx&) {
            // Unlike a press on the thumb, one on the track moves the value to the pointer at once
            // and then goes on as a drag.
            ram_dragging_ = true;
            on_ram_drag(static_cast<float>(e.position.x()));
            notify();
        });

    // The bounds cell fills this area, so its width is the W that thumb() and slider_value rely
    // on. The track, 10 high from 4 down, has its middle at 9, the same as the thumb, which comes
    // last and lies on top.
    draw::Element area = draw::div();
    area.id("ram-slider")
        .relative()
        .w(pct(100))
        .h(px(18))
        .child(std::move(bounds_cell))
        .child(std::move(track))
        .child(thumb(t, window));

    draw::Element ticks = draw::div();
    ticks.flex()
        .justify(draw::Justify::SpaceBetween)
        .mt(8)
        .padding({0, 2, 0, 2})
        .text_size(11)
        .line_height(14)
        .text_colour(theme::kMutedText.hsla());
    for (const auto& tick : slider.labels) ticks.child(draw::text(tick));

    draw::Element well = draw::div();
    well.flex_col().padding({8, 4, 8, 4}).child(std::move(area)).child(std::move(ticks));

    draw::Element section = draw::div();
    section.flex_col().mb(10).child(std::move(label)).child(std::move(well));
    // The same check on the same amount decides the card's width in render, so the wider card and
    // this block appear together.
    if (const auto warning = zm_logic::launch::ram_warning(slider.system_mb, shown.ram)) {
        draw::Element block = draw::div();
        block.id("ram-warning")
            .mt(8)
            .child(draw::paragraph(
                *warning,
                draw::ParaStyle{std::nullopt, theme::kAmber.hsla(), 11, 500, 15.4f, body_width},
                window));
        section.child(std::move(block));
    }
    return section;
}

// Builds the two path rows. The fields show the draft, while the buttons merely run commands
// handed in through the dependencies; a new path comes back through the settings store.
draw::Element SettingsModal::paths_sections(draw::Canvas& window) {
    const auto browse = [&](const char* id) {
        const auto hover = draw::keyed_anim(window, id, theme::kHoverMs, draw::kEaseStandard);
        return parts::browse_button(id, hover, draw::anim_is_on(hover),
                                    draw::anim_value(hover, window));
    };
    // Wraps a command as a click handler. It keeps a copy, and an empty command makes the button
    // do nothing.
    const auto run = [](const views::Command& command) {
        return [command](const draw::MouseEvent&, draw::EventCx&) {
            if (command) command();
        };
    };

    draw::Element java_row = draw::div();
    java_row.flex()
        .gap(10)
        .child(parts::path_field(java_input_, draw::anim_value(java_focus_, window)))
        .child(browse("select-java-btn").on_click(run(deps_.pick_java)));
    draw::Element java = draw::div();
    java.flex_col()
        .mb(10)
        .child(section_label("Путь к Java (опционально)"))
        .child(std::move(java_row));

    const auto reset_hover =
        draw::keyed_anim(window, "reset-dir-btn", theme::kHoverMs, draw::kEaseStandard);
    draw::Element reset = parts::reset_button(reset_hover, draw::anim_is_on(reset_hover),
                                              draw::anim_value(reset_hover, window));
    reset.on_click(run(deps_.reset_game_dir));
    draw::Element dir_row = draw::div();
    dir_row.flex()
        .gap(8)
        .child(parts::path_field(game_dir_input_, draw::anim_value(game_dir_focus_, window)))
        .child(browse("select-dir-btn").on_click(run(deps_.change_game_dir)))
        .child(std::move(reset));
    draw::Element dir = draw::div();
    dir.flex_col().mb(10).child(section_label("Папка игры")).child(std::move(dir_row));

    draw::Element both = draw::div();
    both.flex_col().child(std::move(java)).child(std::move(dir));
    return both;
}

// Draws the closed select box; the open list is built separately in gpu_list and placed by this
// element's id, so the id has to stay the same in both.
draw::Element SettingsModal::gpu_section(const zm_core::Settings& shown, draw::Canvas& window) {
    const auto hover =
        draw::keyed_anim(window, "gpu-select-hover", theme::kCloseHoverMs, draw::kEase);
    const float h = draw::anim_value(hover, window);
    const float f = draw::anim_value(gpu_focus_anim_, window);
    // Blending from an empty list makes the focus shadows fade in from nothing as f rises.
    const auto shadows = draw::lerp_shadows({}, kSelectFocus, f);
    const std::size_t current = gpu_index(shown.gpu_preference);

    draw::Element fill =
        draw::fill_canvas({{draw::Fill::linear(135.0f, theme::kSunkenFill)}, shadows, 10, 1, 1});
    fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    draw::Element value = draw::div();
    value.overflow_hidden().child(draw::text(kGpuLabels[current]));
    draw::Element chevron = draw::svg_icon("icons/chevron-down.svg", 12, theme::kSecondaryText);
    chevron.absolute().right(px(16)).top(px(16.5f)).w(px(12)).h(px(8));
    // The border takes the hover colour first and the focus colour over it, so at full focus it is
    // the accent colour whether hovered or not. The wide right padding leaves room for the
    // chevron.
    draw::Element select = draw::div();
    select.id("gpu-select")
        .relative()
        .w(pct(100))
        .padding({12, 40, 12, 16})
        .border(
            1,
            Rgb::lerp(Rgb::lerp(theme::kBorder, theme::kBorderHover, h), theme::kAccent, f).hsla())
        .rounded(10)
        .shadows(draw::outer_box_shadows(shadows))
        .text_size(13)
        .font_weight(400)
        .line_height(17)
        .text_colour(theme::kText.hsla())
        .cursor_pointer()
        .child(std::move(fill))
        .child(std::move(value))
        .child(std::move(chevron))
        .on_mouse_down(Qt::LeftButton,
                       [this](const draw::MouseEvent&, draw::EventCx&) { toggle_gpu_list(); });
    draw::on_hover_anim(select, hover);

    draw::Element wrapper = draw::div();
    wrapper.relative().w(pct(100)).child(std::move(select));
    draw::Element section = draw::div();
    section.flex_col().mb(10).child(section_label("Видеокарта")).child(std::move(wrapper));
    return section;
}

// Lays out the left column: memory, paths, graphics card and, at its foot, the uninstall button.
draw::Element SettingsModal::render_body(const zm_core::Settings& shown, float width,
                                         draw::Canvas& window) {
    // The column's share of the card, worked out by hand for text wrapping. The columns grow by
    // 1.1 and 0.9, which add up to 2, hence the half. A card 898 wide leaves 800 after insets and
    // gap: 440 here and 360 in the right column. The factors must match the grow values of the two
    // columns.
    const float body_width = (width - kCardInsets - kColumnGap) * 1.1f * 0.5f;
    const auto uninstall_hover =
        draw::keyed_anim(window, "uninstall-btn", theme::kHoverMs, draw::kEaseStandard);
    draw::Element uninstall = draw::icon_button(
        "uninstall-btn", draw::IconButtonShape::Compact, draw::IconButtonTone::Red,
        "Удалить лаунчер", draw::anim_value(uninstall_hover, window),
        draw::anim_is_on(uninstall_hover), "icons/trash.svg", uninstall_hover);
    uninstall.on_click([command = deps_.open_uninstall](const draw::MouseEvent&, draw::EventCx&) {
        if (command) command();
    });
    // A growing gap keeps the button at the foot of the column.
    draw::Element gap = draw::div();
    gap.grow(1);
    draw::Element foot = draw::div();
    foot.flex_col().child(std::move(uninstall));

    draw::Element body = draw::div();
    body.flex_col()
        .grow(1.1f)
        .shrink(1)
        .basis(px(0))
        .min_w(px(0))
        .child(memory_section(shown, body_width, window))
        .child(paths_sections(window))
        .child(gpu_section(shown, window))
        .child(std::move(gap))
        .child(std::move(foot));
    return body;
}

// The opened list, drawn over the whole dialog. It shows the row last hovered as lit, or the
// chosen one if none has been hovered.
draw::Element SettingsModal::gpu_list(const zm_core::Settings& shown, float body_width,
                                      draw::Canvas& window) {
    const std::size_t highlight = gpu_hovered_.value_or(gpu_index(shown.gpu_preference));
    draw::Element list = draw::div();
    list.id("gpu-list")
        .flex_col()
        .w(px(body_width))
        .border(1, kListBorder.hsla())
        .bg(kListBackground.hsla())
        .text_size(13)
        .font_weight(400)
        .line_height(17)
        .text_colour(theme::kText.hsla());
    for (std::size_t i = 0; i < kGpuLabels.size(); ++i) {
        const bool lit = i == highlight;
        draw::Element row = draw::div();
        row.id("gpu-option" + std::to_string(i))
            .pad(8)
            .cursor(Qt::ArrowCursor)
            .bg((lit ? kListHighlight : kListBackground).hsla())
            .text_colour((lit ? theme::kWhite : theme::kText).hsla())
            .child(draw::text(kGpuLabels[i]))
            .on_hover([this, i](bool in, draw::EventCx&) {
                // Leaving a row keeps it lit until another is entered, so the list isn't without a
                // highlight between rows. An unchanged row causes no repaint.
                if (!in || gpu_hovered_ == i) return;
                gpu_hovered_ = i;
                notify();
            })
            .on_click([this, i](const draw::MouseEvent&, draw::EventCx&) {
                select_gpu_option(static_cast<std::uint8_t>(i));
            });
        list.child(std::move(row));
    }
    // Under the select box as the last frame placed it, above everything else.
    const QRectF select = window.bounds_of("gpu-select").value_or(QRectF());
    draw::Element holder = draw::div();
    holder.absolute()
        .top(px(static_cast<float>(select.bottom())))
        .left(px(static_cast<float>(select.left())))
        .child(std::move(list));
    return holder;
}

// Lays out the switches, the link buttons and the footer with Cancel and Save.
draw::Element SettingsModal::right_column(const zm_core::Settings& shown, float card_width,
                                          draw::Canvas& window) {
    // The counterpart of the left column's width, with 0.9 in place of 1.1; the switch rows
    // receive it as their width.
    const float column_width = (card_width - kCardInsets - kColumnGap) * 0.9f * 0.5f;
    draw::Element column = draw::div();
    column.flex_col().grow(0.9f).shrink(1).basis(px(0)).min_w(px(0));
    for (const auto& row : kToggleRows) {
        // The animation gives the moving position of the switch, while the flag from the draft
        // gives its logical state.
        const auto& anim = toggles_[static_cast<std::size_t>(row.toggle)];
        const bool on = flag_of(shown, row.toggle);
        const float v = draw::anim_value(anim, window);
        draw::Element wrapper = draw::div();
        wrapper.flex_col().mb(10).child(
            parts::switch_row(row.row_id, row.label, row.switch_id, v, on, column_width, window,
                              [this, toggle = row.toggle](const draw::MouseEvent&, draw::EventCx&) {
                                  toggle_setting(toggle);
                              }));
        column.child(std::move(wrapper));
    }

    struct LinkButton {
        const char* id;
        const char* label;
        const char* icon;
    };
    constexpr std::array<LinkButton, 3> kLinks{{
        {"open-logs-btn", "Открыть логи лаунчера", "icons/file-text.svg"},
        {"open-game-logs-btn", "Открыть логи игры", "icons/message-square.svg"},
        {"whats-new-btn", "Что нового?", "icons/sparkles.svg"},
    }};
    draw::Element links = draw::div();
    links.flex_col().gap(8).mb(10);
    for (std::size_t i = 0; i < kLinks.size(); ++i) {
        const auto hover =
            draw::keyed_anim(window, kLinks[i].id, theme::kHoverMs, draw::kEaseStandard);
        draw::Element button = draw::icon_button(kLinks[i].id, draw::IconButtonShape::Compact,
                                                 draw::IconButtonTone::Violet, kLinks[i].label,
                                                 draw::anim_value(hover, window),
                                                 draw::anim_is_on(hover), kLinks[i].icon, hover);
        // The click handler tells the buttons apart by their place in kLinks: 0 opens the
        // launcher's logs, 1 the game's logs and 2 the list of changes. Reordering the table means
        // changing these numbers as well.
        button.on_click([this, i](const draw::MouseEvent&, draw::EventCx&) {
            if (i == 2) {
                if (deps_.open_changelog) deps_.open_changelog();
            } else if (deps_.open_logs) {
                deps_.open_logs(i == 0 ? LogFolder::Launcher : LogFolder::Game);
            }
        });
        links.child(std::move(button));
    }
    column.child(std::move(links));

    const auto* store = deps_.settings.data();
    // The saved label is shown until the moment the store names. The comparison is made at render,
    // so the label goes back on the first repaint after that time.
    const bool saved_state =
        store && store->saved_until() && *store->saved_until() > window.time().now();
    const auto footer_button = [&](const char* id, draw::ButtonVariant variant, std::string label) {
        const auto hover = draw::keyed_anim(window, id, theme::kHoverMs, draw::kEaseStandard);
        draw::Element button =
            draw::action_button(id, variant, std::move(label), draw::anim_value(hover, window),
                                hover, draw::anim_is_on(hover));
        // A zero basis with equal growth makes the two buttons the same width, whatever the length
        // of their labels.
        button.grow(1).shrink(1).basis(pct(0));
        return button;
    };
    draw::Element cancel = footer_button("cancel-settings", draw::ButtonVariant::Neutral, "Отмена");
    cancel.on_click([command = deps_.close](const draw::MouseEvent&, draw::EventCx&) {
        if (command) command();
    });
    draw::Element save = footer_button("save-settings", draw::ButtonVariant::Accent,
                                       saved_state ? "Сохранено!" : "Сохранить");
    save.on_click([this](const draw::MouseEvent&, draw::EventCx&) { save_and_close(); });
    draw::Element gap = draw::div();
    gap.grow(1);
    draw::Element footer = draw::div();
    footer.flex()
        .pad_y(0)
        .padding({16, 0, 0, 0})
        .gap(12)
        .child(std::move(cancel))
        .child(std::move(save));
    column.child(std::move(gap)).child(std::move(footer));
    return column;
}

// Commits before closing, so the draft is stored while it still exists. It closes through the
// overlay store and not through close_modal, whose settings case discards the draft.
void SettingsModal::save_and_close() {
    if (deps_.play_sound) deps_.play_sound(sound::SoundKind::Click);
    if (auto* store = deps_.settings.data()) store->commit();
    if (auto* overlay = deps_.overlay.data()) overlay->close(ModalKind::Settings);
}

// Builds the dialog from the draft. The order counts: the draft must exist before its values are
// read, and the fields and switches are brought in line with it before the columns are built from
// them.
draw::Element SettingsModal::render(draw::Canvas& window) {
    auto* store = deps_.settings.data();
    // Starting the draft here means no separate call is needed on opening; an existing draft is
    // left alone, so repaints don't lose the user's changes.
    if (store && !store->draft()) store->begin_edit();
    const zm_core::Settings shown = store ? store->shown() : zm_core::Settings{};
    const std::uint64_t memory = store ? store->ram_slider().system_mb : 0;
    // The memory warning picks the wider card, and the width chosen here is passed to both columns
    // so their own sums agree with it.
    const bool warned = zm_logic::launch::ram_warning(memory, shown.ram).has_value();
    const float width = warned ? kCardWidthWarned : kCardWidthPlain;

    sync_inputs(shown);
    const auto now = window.now();
    for (const auto& row : kToggleRows) {
        auto& anim = toggles_[static_cast<std::size_t>(row.toggle)];
        // Rests at the draft's value without a tween (say, opened again after Cancel).
        if (anim->anim().on != flag_of(shown, row.toggle)) {
            anim->anim().set_on(now, flag_of(shown, row.toggle), true);
        }
    }
    // The select box isn't a real input widget, so its focus is a plain flag set by the mouse
    // handlers; this turns it into the animation.
    draw::anim_set_on(gpu_focus_anim_, gpu_focused_);

    draw::Element content = draw::div();
    content.flex()
        .gap(kColumnGap)
        .child(render_body(shown, width, window))
        .child(right_column(shown, width, window));

    draw::Element card = draw::modal_card("settings-card", width);
    card.on_mouse_down(
            Qt::NoButton,
            [this](const draw::MouseEvent&, draw::EventCx&) {
                // The dialog takes the focus; a control that takes it on its own
                // press runs after this and keeps it.
                gpu_focused_ = false;
                for (auto* input : {&java_input_, &game_dir_input_}) {
                    if (input->line_edit().hasFocus()) window_.setFocus(Qt::MouseFocusReason);
                }
                notify();
            },
            draw::Phase::Capture)
        .child(draw::modal_header("Настройки игры",
                                  draw::Subtitle{"Производительность и интерфейс", 17.0f}, 20.0f,
                                  width - kCardInsets, 28.0f, window))
        .child(std::move(content));

    // A click beside the card runs the same command as Cancel.
    draw::Element backdrop = draw::div();
    backdrop.id("settings-overlay")
        .inset_0()
        .bg(theme::kDialogBackdrop.hsla())
        .on_click([command = deps_.close](const draw::MouseEvent&, draw::EventCx&) {
            if (command) command();
        });

    draw::Element frame = draw::modal_frame(std::move(backdrop), std::move(card));
    frame.style().padding.top = 1.0f;

    const bool dragging = ram_dragging_ || ram_thumb_pressed_;
    // In the resting case the frame is returned as it is; the window-wide layers below exist only
    // while they have a pointer to catch.
    if (!gpu_open_ && !dragging) return frame;

    draw::Element root = draw::div();
    root.inset_0().child(std::move(frame));
    if (dragging) {
        // Window-wide while the drag lasts: the pointer may leave the slider.
        draw::Element catcher = draw::div();
        catcher.id("ram-drag")
            .absolute()
            .top(px(0))
            .left(px(0))
            .w(pct(100))
            .h(pct(100))
            .cursor_pointer()
            .on_mouse_move(
                [this](const draw::MouseEvent& e, draw::EventCx&) {
                    // The button may have been released where no event reached the dialog. A move
                    // without it held ends the drag, so the slider doesn't go on following the
                    // pointer.
                    if (!(e.buttons & Qt::LeftButton)) {
                        ram_dragging_ = false;
                        ram_thumb_pressed_ = false;
                        notify();
                        return;
                    }
                    // The event is handled in the capture phase, before the elements underneath,
                    // and its position is clamped in slider_value, so a pointer beyond the track
                    // holds the value at that end.
                    if (ram_dragging_) on_ram_drag(static_cast<float>(e.position.x()));
                },
                draw::Phase::Capture)
            .on_mouse_up(
                Qt::LeftButton,
                [this](const draw::MouseEvent&, draw::EventCx&) {
                    ram_dragging_ = false;
                    ram_thumb_pressed_ = false;
                    notify();
                },
                draw::Phase::Capture);
        root.child(std::move(catcher));
    }
    if (gpu_open_) {
        // The same sum as in render_body, so the list is as wide as the select box above it.
        const float body_width = (width - kCardInsets - kColumnGap) * 1.1f * 0.5f;
        draw::Element backdrop_list = draw::div();
        backdrop_list.id("gpu-backdrop")
            .absolute()
            .top(px(0))
            .left(px(0))
            .w(pct(100))
            .h(pct(100))
            .on_mouse_down(Qt::NoButton, [this](const draw::MouseEvent&, draw::EventCx& cx) {
                // Closes the list and does nothing else.
                cx.stop_propagation();
                gpu_open_ = false;
                notify();
            });
        // The list is added after its backdrop and lies over it, so a press on an option reaches
        // the option, while one elsewhere meets the backdrop and closes the list.
        root.child(std::move(backdrop_list)).child(gpu_list(shown, body_width, window));
    }
    return root;
}

}  // namespace zm_ui::modals::settings
