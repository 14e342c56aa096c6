/*
 * Draws the start-up window and keeps it in step with its store. A store change sets new targets
 * for the progress and error animations and picks the ticker's rate. Ticks, store changes and a
 * finished logo build all end in notify(), and render() builds the whole element tree anew from
 * the animation values at the current time. The composed logo is built on a one-thread pool and
 * handed back through a queued call, so the worker never writes the view's fields; until it
 * arrives, render() shows the halo and the mark as separate pictures.
 */
#include "views/splash.h"

#include <QMetaObject>
#include <array>
#include <cmath>
#include <utility>

#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/shadow.h"
#include "splash_art.h"
#include "theme.h"
#include "zm_log/logger.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/state/splash.h"

namespace zm_ui::splash {

namespace {

using namespace std::chrono_literals;
using draw::Keyframe;
using draw::px;

// First and last values are equal in both pulse tables, so the loop restarts without a jump;
// halfway the logo is at its faintest and largest.
constexpr std::array<Keyframe, 3> kPulseOpacity{{{0.0f, 1.0f}, {0.5f, 0.8f}, {1.0f, 1.0f}}};
constexpr std::array<Keyframe, 3> kPulseScale{{{0.0f, 1.0f}, {0.5f, 1.05f}, {1.0f, 1.0f}}};
// In units of the initial segment length, 0.3 of the track: the start runs from -0.3 to 1.2, so a
// segment of that length enters from outside the left edge and leaves past the right.
constexpr std::array<Keyframe, 2> kSweep{{{0.0f, -1.0f}, {1.0f, 4.0f}}};
constexpr auto kPulseUs = static_cast<std::int64_t>(theme::kPulseMs) * 1000;
constexpr auto kSweepUs = static_cast<std::int64_t>(theme::kLoopMs) * 1000;

// The remainder is taken in whole microseconds before the change to float, so the phase does not
// lose precision as the elapsed time grows.
float phase_of(std::chrono::nanoseconds elapsed, std::int64_t period_us) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    return static_cast<float>(us % period_us) / static_cast<float>(period_us);
}

bool failed(const state::splash::SplashStore& s) {
    return s.status_flag() != zm_core::StatusFlag::Normal || s.critical_error();
}

}  // namespace

// Start and length may reach outside the track; the mask cuts off the glow and the fill is
// clamped. On a 300 wide track, start -0.1 and length 0.3 give a = -30 and b = 60, so 0 to 60 is
// filled. The gradient still spans -30 to 60, and the visible part begins a third of the way into
// it, which lets the colours travel with the segment.
void paint_progress(draw::PaintCx& cx, const QRectF& bounds, float start, float length,
                    bool error) {
    cx.push_content_mask(bounds);
    const float w = static_cast<float>(bounds.width());
    const float a = start * w;
    const float b = (start + length) * w;
    const QRectF segment(bounds.x() + a, bounds.y(), b - a, bounds.height());
    if (a < b) {
        const draw::Shadow glow{0, 0, 8, 0, theme::kAccent.with_alpha(0.4f), false};
        const auto shadows = draw::outer_box_shadows(std::span(&glow, 1));
        cx.paint_shadows(segment, draw::Corners::all(4), shadows);
    }
    const float l = std::max(a, 0.0f);
    const float r = std::isnan(b) ? w : std::min(w, b);
    if (b - a > 0 && r - l > 0) {
        static constexpr std::array<draw::GradientStop, 3> kNormal{
            {{theme::kAccent, 0.0f}, {theme::kAccentLight, 0.5f}, {theme::kAmber, 1.0f}}};
        static constexpr std::array<draw::GradientStop, 2> kError{
            {{theme::kDanger, 0.0f}, {theme::kDangerDeep, 1.0f}}};
        const QRectF filled(bounds.x() + l, bounds.y(), r - l, bounds.height());
        // A sliver narrower than 8 gets half its width as radius, so opposite corners never
        // overlap: 4 wide gives 2.
        const auto radii = draw::Corners::all(std::min((r - l) / 2, 4.0f));
        const float x0 = static_cast<float>(bounds.x()) + a;
        const float x1 = static_cast<float>(bounds.x()) + b;
        if (error)
            draw::paint_stop_gradient(cx, filled, radii, kError, x0, x1,
                                      static_cast<float>(filled.left()),
                                      static_cast<float>(filled.right()));
        else
            draw::paint_stop_gradient(cx, filled, radii, kNormal, x0, x1,
                                      static_cast<float>(filled.left()),
                                      static_cast<float>(filled.right()));
    }
    cx.pop_content_mask();
}

// Both ends of the progress animation are set to 0.3, which is the segment's length until the
// store reports a progress. The closing on_store_change() call takes over the state the store
// already has and starts the ticker; without a store it does nothing.
SplashView::SplashView(draw::Canvas& window, QPointer<state::splash::SplashStore> store,
                       SplashMotion motion, std::uint64_t glow_seed)
    : window_(window), motion_(motion), store_(std::move(store)), ticker_(window.time()) {
    const auto now = window.now();
    glow_ = views::background::GlowCycle::start(now, motion_.reduce, glow_seed);
    progress_anim_ = draw::Anim::fresh(now, theme::kBarMs, draw::kEase);
    progress_anim_.from = progress_anim_.to = 0.3f;
    status_anim_ = draw::Anim::fresh(now, theme::kStateMs, draw::kEase);
    pulse_epoch_ = shimmer_epoch_ = now;
    pool_.setMaxThreadCount(1);
    if (store_) connect(store_.data(), &Store::changed, this, &SplashView::on_store_change);
    on_store_change();
}

// A running build still refers to this object when it posts its result, so the worker must finish
// first. A result still queued by then is discarded along with the object.
SplashView::~SplashView() {
    pool_.waitForDone();
}

void SplashView::on_store_change() {
    if (!store_) return;
    const auto now = window_.now();
    const bool reduce = motion_.reduce;
    // Percent becomes a fraction, 45 giving 0.45. With no progress reported, the previous target
    // stays.
    if (const auto p = store_->progress())
        progress_anim_.animate_to(now, static_cast<float>(*p) / 100.0f, reduce);
    const bool error = failed(*store_);
    status_anim_.animate_to(now, error ? 1.0f : 0.0f, reduce);
    // Leaving the error state restarts the pulse at phase 0, at full opacity and normal size,
    // instead of somewhere in mid-cycle.
    if (status_seen_ && !error) pulse_epoch_ = now;
    status_seen_ = error;
    // The higher rate serves the sweeping segment, which render() moves only while no progress is
    // known; after that the ticks mainly carry the logo pulse.
    if (reduce)
        ticker_.stop();
    else
        ticker_.set_rate(store_->progress() ? 30u : 60u, [this] { notify(); });
    notify();
}

// A hold wins over reduced motion, and an epoch later than now counts as zero, so the running time
// never turns negative.
std::chrono::nanoseconds SplashView::elapsed_since(draw::Instant epoch, draw::Instant now) const {
    if (const auto hold = motion_.hold) return *hold;
    if (motion_.reduce) return 0ns;
    return now > epoch ? now - epoch : 0ns;
}

// Ends the build that render() started. Success clears the job, so a later change of scale can
// start a new build; failure keeps the scale in it, and any logo built earlier stays in use.
void SplashView::apply_logo(float scale, std::optional<QImage> image) {
    logo_running_ = false;
    if (image) {
        logo_job_.reset();
        logo_scale_ = scale;
        logo_ = std::move(image);
    } else {
        zm_log::error("[UI] Failed to build splash logo");
        logo_job_ = scale;  // not tried again at this scale
    }
    notify();
}

draw::Element SplashView::render(draw::Canvas& window) {
    const float scale = static_cast<float>(window.devicePixelRatioF());
    const bool current = logo_ && logo_scale_ == scale;
    // One build runs at a time. If the scale goes from 1 to 2 during a build, the result for 1 is
    // applied first, and the notify() there leads to a render that starts the build for 2.
    if (!current && !logo_running_ && (!logo_job_ || *logo_job_ != scale)) {
        logo_job_ = scale;
        logo_running_ = true;
        // The job gets copies of the scale and the art pointer, so it reads no view fields, and
        // the decoded pictures live until it ends.
        pool_.start([self = QPointer(this), scale, art = art_] {
            auto built = art ? compose_logo(scale, art->logo_glow, art->logo) : build_logo(scale);
            QMetaObject::invokeMethod(
                self.data(),
                [self, scale, built = std::move(built)]() mutable {
                    if (self) self->apply_logo(scale, std::move(built));
                },
                Qt::QueuedConnection);
        });
    }
    const auto now = window.now();
    // These animations end by themselves, so frames are requested just while one runs; the pulse
    // and the sweep rely on the ticker.
    if (glow_.fading(now) || progress_anim_.is_running(now) || status_anim_.is_running(now))
        window.request_animation_frame();

    const bool error = store_ && failed(*store_);
    const std::string text = store_ ? store_->text() : std::string();
    const auto progress = store_ ? store_->progress() : std::nullopt;
    const float W = static_cast<float>(window.width());
    const float H = static_cast<float>(window.height());

    draw::Element root = draw::div();
    root.id("splash-root")
        .relative()
        .size_full()
        .overflow_hidden()
        .bg(theme::kWindowBackground.hsla())
        .font_family(theme::kInterfaceFamily)
        .font_weight(400)
        .line_height_rel(1.275f)
        .text_colour(theme::kWhite.hsla());
    draw::Element tint = draw::image("fx/tint-splash.png");
    tint.absolute().inset_0();
    root.child(std::move(tint));

    const auto g = glow_.sample(now);
    if (g.opacity > 0) {
        const float base = std::min(0.6f * W, 820.0f);
        // The picture reaches 144 beyond the base on each side. Subtracting half the scaled side
        // below keeps the centre in place while the scale changes: W = 1000 gives base 600 and, at
        // scale 1, side 888.
        const float side = (base + 288.0f) * g.scale;
        draw::Element glow = draw::image("fx/glow-splash.png");
        glow.id("splash-glow")
            .absolute()
            .left(px(W * g.x / 100 + base / 2 - side / 2))
            .top(px(H * g.y / 100 + base / 2 - side / 2))
            .w(px(side))
            .h(px(side))
            .opacity(g.opacity);
        root.child(std::move(glow));
    }

    // Logo pulse.
    float opacity = 1.0f;
    float s = 1.0f;
    // An error freezes the logo at half opacity. Otherwise a hold is sampled even under reduced
    // motion.
    if (error) {
        opacity = 0.5f;
    } else if (motion_.hold || !motion_.reduce) {
        const float ph = phase_of(elapsed_since(pulse_epoch_, now), kPulseUs);
        opacity = draw::Keyframes{kPulseOpacity, theme::kPulseMs}.sample(ph);
        s = draw::Keyframes{kPulseScale, theme::kPulseMs}.sample(ph);
    }
    draw::Element layer = draw::div();
    // The layer stays centred on the 128 box: s = 1 puts it at -40 with side 208, s = 1.05 at
    // -45.2 with side 218.4. Being absolute, it pulses without moving the layout.
    layer.absolute().left(px(64 - 104 * s)).top(px(64 - 104 * s)).w(px(208 * s)).h(px(208 * s));
    if (logo_) {
        draw::Element img = draw::paint_box(
            [image = *logo_](draw::PaintCx& cx, const QRectF& b) { cx.paint_image(image, b); });
        img.id("splash-logo").size_full().opacity(opacity);
        layer.child(std::move(img));
    } else {
        layer.id("splash-logo").opacity(opacity);
        draw::Element halo = draw::image("fx/logo-glow-splash.png");
        halo.absolute().inset_0();
        draw::Element mark = draw::image("images/logo.png");
        // At s = 1 the mark leaves 40 on each side of the 208 layer, and both offset and size
        // follow the pulse.
        mark.absolute().left(px(40 * s)).top(px(40 * s)).w(px(128 * s)).h(px(128 * s));
        layer.child(std::move(halo)).child(std::move(mark));
    }
    draw::Element logo_box = draw::div();
    logo_box.relative().w(px(128)).h(px(128)).flex_none().child(std::move(layer));

    // Progress segment.
    float start = 0.0f;
    // A known progress pins the segment to the left edge, and only its length then changes.
    if (!progress) {
        const auto elapsed = elapsed_since(shimmer_epoch_, now);
        start = 0.3f * draw::Keyframes{kSweep, theme::kLoopMs}.sample(phase_of(elapsed, kSweepUs));
    }
    const float length = progress_anim_.value(now);
    const auto status_colour =
        draw::Rgb::lerp(theme::kSplashStatus, theme::kSplashError, status_anim_.value(now));

    draw::Element track = draw::div();
    track.id("splash-track").relative().w(px(300)).h(px(8)).rounded(4).flex_none();
    draw::FillCanvas fc;
    fc.fills.push_back(draw::Fill::linear(135.0f, theme::kSunkenFill));
    fc.shadows.push_back({0, 1, 3, 0, theme::kBlack.with_alpha(0.3f), true});
    fc.radius = 4;
    draw::Element fill = draw::fill_canvas(std::move(fc));
    fill.absolute().inset_0();
    draw::Element bar = draw::paint_box([start, length, error](draw::PaintCx& cx, const QRectF& b) {
        paint_progress(cx, b, start, length, error);
    });
    bar.id("splash-progress").absolute().inset_0();
    track.child(std::move(fill)).child(std::move(bar));

    draw::Element lines = draw::div();
    lines.id("splash-status")
        .flex_col()
        .w(px(300))
        .items_center()
        .text_size(14)
        .text_colour(status_colour.hsla());
    // Each pair is a start and end offset into the text; every wrapped line becomes its own row so
    // that it is centred separately.
    for (const auto& [from, to] : draw::wrap_lines(text, 14.0f, 400.0f, 300.0f, window)) {
        draw::Element row = draw::div();
        std::string line = text.substr(from, to - from);
        // The runs are computed from the line before it is moved into the element.
        auto runs = draw::font_runs(line, 400.0f, status_colour.hsla());
        row.flex().flex_none().child(draw::styled_text(std::move(line), std::move(runs)));
        lines.child(std::move(row));
    }
    draw::Element status = draw::div();
    status.flex_col()
        .items_center()
        .gap(8)
        .w(px(300))
        .child(std::move(track))
        .child(std::move(lines));

    // The gap counts from the 128 logo box, not from its glow, which at normal size extends 40
    // below the box and so reaches 8 into the status block.
    draw::Element column = draw::div();
    column.flex_col().items_center().gap(32).child(std::move(logo_box)).child(std::move(status));
    draw::Element overlay = draw::div();
    overlay.absolute().inset_0().flex_col().items_center().justify_center().child(
        std::move(column));
    root.child(std::move(overlay));
    return root;
}

}  // namespace zm_ui::splash
