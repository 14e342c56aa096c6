/*
 * Draws the launch progress dialog: title, stage, last output line, progress bar, speed and
 * remaining time, plus a close button once the launch has failed. The launch store supplies the
 * texts and numbers, and render turns them into a ProgressBar value that paint_progress_bar draws
 * later. Two looping motions share the bar: a shine while the progress is known, and a segment
 * sweeping back and forth while it isn't. The overlay and status stores decide whether the
 * animation clock is asked for frames, and opening the dialog again restarts the motions.
 */
#include "modals/progress.h"

#include <array>
#include <numbers>
#include <utility>

#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/observe.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/sounds.h"
#include "zm_ui/state/launch.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/state/status.h"

namespace zm_ui::modals::progress {

namespace {

using draw::pct;
using draw::px;
using draw::Rgb;
using state::overlay::ModalKind;

// Offsets in track widths: the shine starts one width left of the track and ends one width right
// of it, so the loop's jump back is out of sight.
constexpr std::array<draw::Keyframe, 2> kShimmer{{{0.0f, -1.0f}, {1.0f, 1.0f}}};
// Offsets in segment lengths, out and back within one period. At -1 the segment lies just left of
// the track, and at 2.5 a 30 percent segment starts at 75 percent of the track.
constexpr std::array<draw::Keyframe, 3> kSweep{{{0.0f, -1.0f}, {0.5f, 2.5f}, {1.0f, -1.0f}}};
constexpr auto kPeriodUs = static_cast<std::int64_t>(theme::kLoopMs) * 1000;
constexpr float kCardWidth = 440.0f;
// The card's content box: its width less the padding and the 1 px border.
constexpr float kTextWidth = kCardWidth - 2.0f * theme::kCardPadding - 2.0f;

constexpr std::array<draw::GradientStop, 3> kSegment{
    {{theme::kAccent, 0.0f}, {theme::kAccentLight, 0.5f}, {theme::kAmber, 1.0f}}};
constexpr std::array<draw::GradientStop, 2> kSegmentFailed{
    {{theme::kDanger, 0.0f}, {theme::kDangerDeep, 1.0f}}};
// A soft white band in the middle fifth of its span, clear at both edges so it fades into the bar.
constexpr std::array<draw::GradientStop, 3> kShine{{{theme::kWhite.with_alpha(0.0f), 0.4f},
                                                    {theme::kWhite.with_alpha(0.4f), 0.5f},
                                                    {theme::kWhite.with_alpha(0.0f), 0.6f}}};
constexpr std::array<draw::GradientStop, 2> kCloseHover{
    {{theme::kWhite.with_alpha(0.15f), 0.0f}, {theme::kWhite.with_alpha(0.08f), 1.0f}}};
constexpr std::array<draw::GradientStop, 2> kCloseRest{
    {{theme::kWhite.with_alpha(0.08f), 0.0f}, {theme::kWhite.with_alpha(0.04f), 1.0f}}};

// Position within the current loop, from 0 towards 1. The remainder is taken on whole microseconds
// before the change to float, so precision doesn't suffer in a dialog left open for long. A
// quarter period and one and a quarter periods after the origin both give 0.25. A time at or
// before the origin gives 0.
float phase_from(draw::Instant origin, draw::Instant now) {
    if (now <= origin) return 0.0f;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - origin).count();
    return static_cast<float>(us % kPeriodUs) / static_cast<float>(kPeriodUs);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

// A run of white space is remembered as a gap and written out as one space when the next visible
// character comes. Leading space is dropped because the text is still empty then, and trailing
// space because no character follows it: "  a \t b " becomes "a b".
std::string output_line_text(std::string_view line) {
    std::string out;
    bool gap = false;
    for (char c : line) {
        if (is_space(c)) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += c;
    }
    // The first 300 characters (code points), never a broken one.
    std::size_t at = 0;
    // The first byte of a UTF-8 character tells its length, so the loop steps over whole
    // characters while counting them. 300 Cyrillic letters end at byte 600.
    for (int count = 0; at < out.size() && count < 300; ++count) {
        const auto lead = static_cast<unsigned char>(out[at]);
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    // A sequence cut off at the end of the line can carry the position past the text. Without the
    // limit, resize would pad the string with null characters.
    out.resize(std::min(at, out.size()));
    return out;
}

// Paints within the track's bounds, in an order that matters: outer shadow, segment, inset shadow,
// then the shine on top. The content mask keeps the glow and the moving parts inside the track,
// and has to be popped at the end.
void paint_progress_bar(draw::PaintCx& cx, const QRectF& b, const ProgressBar& bar) {
    cx.push_content_mask(b);
    const float x = static_cast<float>(b.x());
    const float w = static_cast<float>(b.width());
    // The segment's length, with the percentage held to 0 through 100. The offset then moves it by
    // multiples of that length: on a 400 wide track at 30 percent it is 120 long, and an offset of
    // 2.5 places it from 300 to 420, cut to 400 below.
    const float f = std::clamp(bar.percent / 100.0f, 0.0f, 1.0f) * w;
    const float start = x + bar.offset * f;
    const float left = std::max(start, x);
    const float right = std::min(start + f, x + w);
    const auto radii = draw::Corners::all(8);
    // Nothing is drawn at zero percent or while the sweep has carried the segment off the track.
    if (right - left > 0) {
        const QRectF seg(left, b.y(), right - left, b.height());
        const std::array<draw::Shadow, 2> shadows{
            {{0, 0, 12, 0, theme::kAccent.with_alpha(0.5f), false},
             {0, 1, 0, 0, theme::kWhite.with_alpha(0.3f), true}}};
        const auto box = draw::to_box_shadows(shadows);
        std::vector<draw::BoxShadow> outer, inset;
        // Split so that the inset highlight can be painted after the fill, which would otherwise
        // cover it.
        for (const auto& s : box) (s.inset ? inset : outer).push_back(s);
        cx.paint_shadows(seg, radii, outer);
        // The gradient receives both the full span and the visible part, so the colours stay
        // attached to the moving segment when an edge of it is cut off.
        if (bar.failed)
            draw::paint_stop_gradient(cx, seg, radii, kSegmentFailed, start, start + f, left,
                                      right);
        else
            draw::paint_stop_gradient(cx, seg, radii, kSegment, start, start + f, left, right);
        cx.paint_shadows(seg, radii, inset);
    }
    // The band is as wide as the track and the shine covers the whole track, not just the filled
    // part. At 0 on a 400 wide track the brightest point is at 200; at -1 or 1 the band is
    // outside.
    if (bar.shimmer) {
        const float band = x + *bar.shimmer * w;
        draw::paint_stop_gradient(cx, b, radii, kShine, band, band + w, x, x + w);
    }
    cx.pop_content_mask();
}

// The clock demand is taken before on_status_clock runs, because that method sets it. The closing
// call is needed since the stores report changes alone, and the dialog may already be open in a
// visible window.
ProgressModal::ProgressModal(ProgressModalDeps deps, draw::Canvas& window, QObject* parent)
    : draw::View(parent),
      deps_(std::move(deps)),
      window_(window),
      bar_(draw::Anim::fresh(window.now(), theme::kBarMs, draw::kEaseStandard)),
      shimmer_start_(window.now()) {
    const auto& d = deps_;
    if (d.clock) clock_demand_ = d.clock->demand();
    views::repaint_on(d.launch.data(), *this);
    views::repaint_on(d.clock.data(), *this);
    if (d.overlay) {
        open_ = d.overlay->is_open(ModalKind::Progress);
        connect(d.overlay.data(), &Store::changed, this, &ProgressModal::on_overlay_change);
    }
    if (d.status) connect(d.status.data(), &Store::changed, this, &ProgressModal::on_status_clock);
    on_status_clock();
}

ProgressModal::~ProgressModal() = default;

// Only the step from closed to open asks for a restart; other overlay changes leave the running
// motions as they are. open_ is updated before on_status_clock, which reads it.
void ProgressModal::on_overlay_change() {
    const auto* overlay = deps_.overlay.data();
    const bool now_open = overlay && overlay->is_open(ModalKind::Progress);
    if (now_open && !open_) {
        restart_ = true;
        notify();
    }
    open_ = now_open;
    on_status_clock();
}

// Frames are wanted while the dialog is open, the window is visible and motion isn't reduced. The
// demand is touched only when that answer changes, and an empty value withdraws it.
void ProgressModal::on_status_clock() {
    const auto* status = deps_.status.data();
    const bool wanted = open_ && status && status->window_visible() && !window_.reduce_motion();
    if (wanted == clock_demand_on_) return;
    clock_demand_on_ = wanted;
    clock_demand_.set(wanted ? std::optional<std::uint32_t>(60) : std::nullopt);
}

draw::Element ProgressModal::render(draw::Canvas& window) {
    const auto* launch = deps_.launch.data();
    const auto view = launch ? launch->view() : state::launch::LaunchStatusView{};
    const auto now = window.now();
    const bool reduce = window.reduce_motion();
    // With unknown progress there is no percentage to show, so 30 serves as the length of the
    // sweeping segment.
    const float target = view.indeterminate ? 30.0f : view.progress;
    // On a fresh opening the bar is put at its target instead of running on from the value of the
    // last launch. The second call settles where it ends. Both loops take the present moment as
    // their origin, so they begin at phase 0.
    if (restart_) {
        restart_ = false;
        bar_.animate_to(now, target + 1, true);
        bar_.animate_to(now, target, true);
        shimmer_start_ = now;
        sweep_start_ = view.indeterminate ? std::optional(now) : std::nullopt;
    } else {
        // While the dialog stays open the bar moves towards each new target, and the sweep's
        // origin is set or cleared when the progress changes between unknown and known. When the
        // sweep ends the shine starts anew, from off the left edge.
        bar_.replay_to(now, target, reduce);
        if (view.indeterminate && !sweep_start_) sweep_start_ = now;
        if (!view.indeterminate && sweep_start_) {
            sweep_start_.reset();
            shimmer_start_ = now;
        }
    }
    ProgressBar bar;
    bar.failed = view.failed;
    bar.percent = bar_.value(now);
    // With reduced motion the offset stays 0, so an unknown progress appears as a still segment at
    // the left.
    bar.offset =
        sweep_start_ && !reduce
            ? draw::Keyframes{kSweep, theme::kLoopMs}.sample(phase_from(*sweep_start_, now))
            : 0.0f;
    // No shine is set during the sweep. With reduced motion it rests at 0, which puts it in the
    // middle of the track.
    if (!view.indeterminate)
        bar.shimmer =
            reduce
                ? 0.0f
                : draw::Keyframes{kShimmer, theme::kLoopMs}.sample(phase_from(shimmer_start_, now));
    // The view already repaints on the clock's changes while the demand is on. A separate frame is
    // requested just for the bar's own tween when the clock isn't driving it.
    if (bar_.is_running(now) && !clock_demand_on_) window.request_animation_frame();

    // The empty click handler is deliberate in effect: a click beside the card leaves the dialog
    // open.
    draw::Element backdrop = draw::div();
    backdrop.id("progress-overlay")
        .absolute()
        .top(px(0))
        .left(px(0))
        .w(pct(100))
        .h(pct(100))
        .bg(theme::kBlack.with_alpha(0.8f).hsla())
        .on_click([](const draw::MouseEvent&, draw::EventCx&) {});

    draw::Element title = draw::div();
    title.text_size(20)
        .font_weight(700)
        .line_height(25)
        .text_colour(theme::kText.hsla())
        .mb(4)
        .child(draw::text(view.title));
    draw::Element subtitle = draw::div();
    subtitle.text_size(13)
        .line_height(17)
        .text_colour(theme::kMutedText.hsla())
        .child(draw::text(view.subtitle));
    draw::Element heading = draw::div();
    heading.flex_col().mb(20).child(std::move(title)).child(std::move(subtitle));

    draw::Element status = draw::div();
    status.flex_col().mb(20);
    // A failure names a path or an address at full length: the stage wraps
    // inside the card, breaking a long word where it must, and the card grows.
    draw::ParaStyle stage_style{std::nullopt, theme::kText.hsla(), 13, 500, 17, kTextWidth};
    stage_style.break_words = true;
    draw::Element stage = draw::paragraph(view.detail, stage_style, window);
    stage.id("progress-stage").mb(4);
    status.child(std::move(stage));
    // The output row is left out when there is no line, so the card is shorter then. Stream 1 is
    // shown in the danger colour and other values in the muted one.
    if (!view.output_line.empty()) {
        draw::Element out = draw::text(output_line_text(view.output_line));
        out.id("progress-output")
            .font_family("Monaco")
            .text_size(11)
            .font_weight(400)
            .line_height(13)
            .text_colour((view.output_stream == 1 ? theme::kDanger : theme::kMutedText).hsla())
            .min_h(px(16))
            .min_w(px(0))
            .mb(10)
            .overflow_hidden()
            .text_ellipsis();
        status.child(std::move(out));
    }
    const std::array<draw::Shadow, 2> track_shadows{
        {{0, 2, 4, 0, theme::kBlack.with_alpha(0.3f), true},
         {0, 1, 0, 0, theme::kWhite.with_alpha(0.05f), false}}};
    draw::FillCanvas fc;
    fc.fills.push_back(draw::Fill::linear(135.0f, theme::kSunkenFill));
    fc.shadows.assign(track_shadows.begin(), track_shadows.end());
    fc.radius = 8;
    draw::Element track_fill = draw::fill_canvas(std::move(fc));
    track_fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    // The closure holds its own copy of bar, because painting happens after render has returned.
    // The canvas is added after the track's fill and so lies over it.
    draw::Element bar_canvas = draw::paint_box(
        [bar](draw::PaintCx& cx, const QRectF& b) { paint_progress_bar(cx, b, bar); });
    bar_canvas.id("progress-bar").absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    draw::Element track = draw::div();
    track.id("progress-track")
        .relative()
        .w(pct(100))
        .h(px(12))
        .mb(10)
        .rounded(8)
        .shadows(draw::outer_box_shadows(track_shadows))
        .child(std::move(track_fill))
        .child(std::move(bar_canvas));
    status.child(std::move(track));

    draw::Element percent = draw::div();
    percent.id("progress-percent")
        .text_size(14)
        .font_weight(600)
        .line_height(18)
        .text_colour((view.failed ? theme::kDanger : theme::kAccent).hsla());
    // The percent element joins the row even without text. With space between the children, a lone
    // speed label would slide to the left side.
    if (!view.percent_text.empty()) percent.child(draw::text(view.percent_text));
    draw::Element row = draw::div();
    row.flex().justify(draw::Justify::SpaceBetween).items_center().child(std::move(percent));
    if (!view.speed_text.empty()) {
        draw::Element speed = draw::div();
        speed.id("progress-speed")
            .text_size(12)
            .font_weight(600)
            .line_height(16)
            .text_colour(theme::kAccentLight.hsla())
            .min_w(px(80))
            .text_align(draw::TextAlign::Right)
            .child(draw::text(view.speed_text));
        row.child(std::move(speed));
    }
    status.child(std::move(row));
    if (!view.eta_text.empty()) {
        draw::Element eta = draw::div();
        eta.id("progress-eta")
            .text_size(12)
            .font_weight(500)
            .line_height(16)
            .text_colour(theme::kMutedText.hsla())
            .mt(2)
            .text_align(draw::TextAlign::Right)
            .child(draw::text(view.eta_text));
        status.child(std::move(eta));
    }

    draw::Element content = draw::div();
    content.relative().flex_col().child(std::move(heading)).child(std::move(status));
    draw::Element card = draw::modal_card("progress-content", kCardWidth);
    card.child(std::move(content));

    // The button exists only after a failure; until then the dialog offers no way to close it.
    if (view.failed) {
        auto hover =
            draw::keyed_anim(window, "progress-close-anim", theme::kHoverMs, draw::kEaseStandard);
        const float t = draw::anim_value(hover, window);
        // The background gradient switches at once with the hover state, while the border, the
        // icon's colour and its rotation follow the tween in t.
        const bool h = draw::anim_is_on(hover);
        draw::Element fill = draw::fill_background(
            draw::Fill::linear(135.0f, h ? std::span<const draw::GradientStop>(kCloseHover)
                                         : std::span<const draw::GradientStop>(kCloseRest)),
            10.0f);
        const Rgb icon_colour = Rgb::lerp(theme::kSecondaryText, theme::kAccent, t);
        // Moving the origin to the icon's centre makes it turn in place; halfway through the hover
        // it stands at 45 degrees. Save and restore keep the rotation from reaching whatever is
        // painted next.
        draw::Element icon = draw::paint_box([t, icon_colour](draw::PaintCx& cx, const QRectF& b) {
            auto& p = cx.painter();
            p.save();
            p.translate(b.center());
            p.rotate(static_cast<qreal>(t) * 90.0);
            p.translate(-b.center());
            cx.paint_svg("icons/x.svg", b, icon_colour.hsla());
            p.restore();
        });
        icon.w(px(20)).h(px(20)).flex_none();
        draw::Element close = draw::div();
        close.id("progress-close-btn-top")
            .absolute()
            .top(px(20))
            .right(px(20))
            .w(px(32))
            .h(px(32))
            .flex()
            .items_center()
            .justify_center()
            .border(1, Rgb::lerp(theme::kWhite.with_alpha(0.1f), theme::kAccent, t).hsla())
            .rounded(10)
            .cursor_pointer()
            .child(std::move(fill))
            .child(std::move(icon))
            .on_click([store = deps_.launch, play_sound = deps_.play_sound](const draw::MouseEvent&,
                                                                            draw::EventCx&) {
                // The handler holds copies of the store pointer and the sound callback, so it
                // doesn't depend on the dialog. Dismissing goes through the launch store, not
                // straight to the overlay.
                if (play_sound) play_sound(sound::SoundKind::Click);
                if (store) store->dismiss_progress();
            });
        draw::on_hover_anim(close, hover);
        card.child(std::move(close));
    }
    return draw::modal_frame(std::move(backdrop), std::move(card));
}

}  // namespace zm_ui::modals::progress
