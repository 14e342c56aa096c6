/*
 * Paints the dust, the falling snow and the drifting glow image that lie behind the other content.
 * The constructor takes one copy of the dots and flakes from the store and subscribes to the store
 * and the clock; store changes set the frame rate it asks for, and ticks ask for a repaint. A
 * render reads one frame from the store and turns it into an image element for the glow and a
 * paint box for the snow. The paint box calls the snowfall painter with the snow clock, from which
 * each flake's place and opacity are computed afresh, so no per-flake state is stored between
 * frames.
 */
#include "views/background.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "draw/anim.h"
#include "draw/shadow.h"
#include "theme.h"
#include "zm_ui/draw/canvas.h"

namespace zm_ui::views::background {

namespace {

using draw::pct;
using draw::px;

// Floor for a flake's period: with a period of zero, both the fmod and the division that follow it
// would give NaN.
constexpr float kTiny = 1.1920929e-7f;
// A flake fades in over the first tenth of its fall and out over the last.
constexpr std::array<draw::Keyframe, 4> kFlakeOpacity{
    {{0.0f, 0.0f}, {0.1f, 0.9f}, {0.9f, 0.8f}, {1.0f, 0.0f}}};
// Blur and colour differ between the two rings, but neither has an offset, so the glow stays
// centred on the flake.
constexpr std::array<draw::Shadow, 2> kFlakeGlow{
    {{0, 0, 6, 0, theme::kFlakeGlowInner, false}, {0, 0, 10, 0, theme::kFlakeGlowOuter, false}}};
// Flakes are placed to a quarter of a device pixel: a flake's glow and disc
// are then a few kept pictures per flake size, faded as they fall, instead
// of a blur composed for every flake in every frame.
constexpr float kFlakeSteps = 4.0f;

// Paints what `paint` draws around `box` at `opacity` as a kept picture
// reaching `reach` beyond the box.
void paint_kept_faded(draw::PaintCx& cx, const std::string& key, const QRectF& box, float reach,
                      float opacity, const std::function<void(draw::PaintCx&)>& paint) {
    QPainter& p = cx.painter();
    p.save();
    // Multiplies into the opacity already set on the painter, so an outer fade still counts: 0.5
    // outside and 0.8 here give 0.4. The kept picture itself is painted at full strength, which
    // lets one picture serve each fade level.
    p.setOpacity(p.opacity() * opacity);
    cx.paint_kept(key, box.adjusted(-reach, -reach, reach, reach), paint);
    p.restore();
}

}  // namespace

void paint_snowfall(draw::PaintCx& cx, const QRectF& bounds, std::span<const StaticDot> dust,
                    std::span<const Snowflake> flakes, float clock) {
    const float x0 = static_cast<float>(bounds.x());
    const float y0 = static_cast<float>(bounds.y());
    const float w = static_cast<float>(bounds.width());
    const float h = static_cast<float>(bounds.height());
    // Dot positions are fractions of the bounds, so the dust spreads with the window while each
    // dot stays 2 px wide. The key holds only the alpha, so dots of equal alpha share a picture.
    for (const auto& dot : dust) {
        const draw::Quad quad(QRectF(x0 + dot.x * w, y0 + dot.y * h, 2, 2), draw::Corners::all(1),
                              theme::kWhite.with_alpha(dot.alpha).hsla());
        // Kept: the dust never moves, and the snow repaints it with every frame.
        cx.paint_kept(draw::paint_key("dust", dot.alpha), quad.bounds,
                      [&quad](draw::PaintCx& layer) { layer.paint_quad(quad); });
    }
    if (flakes.empty()) return;
    // Converted once per paint; each flake fades its kept picture.
    const auto glow = draw::to_box_shadows(kFlakeGlow);
    // The kept picture must hold the whole blur or the glow would be cut off at a square edge. The
    // widest shadow decides: a blur radius of 10 needs 3 * 10 + 1 = 31 px on each side.
    float reach = 1.0f;
    for (const auto& shadow : glow) reach = std::max(reach, 3.0f * shadow.blur_radius + 1.0f);
    // Steps per logical pixel. At a scale factor of 2 there are 8, so 3.3 snaps to round(26.4) / 8
    // = 3.25, which is a whole number of quarter device pixels.
    const float steps = kFlakeSteps * cx.scale_factor();
    const auto snap = [steps](float v) { return std::round(v * steps) / steps; };
    const draw::Keyframes opacity_track{kFlakeOpacity, 1, draw::kEaseLinear};
    for (const auto& flake : flakes) {
        float x = flake.x * w;
        // A flake whose delay has not yet run out waits at -10 with its own opacity and no drift.
        // Once it falls, the keyframe track replaces that opacity.
        float y = -10.0f;
        float o = flake.opacity;
        if (flake.delay <= clock) {
            const float period = std::max(flake.period, kTiny);
            // The fall repeats without a counter: with clock 13, delay 1 and period 8, fmod(12, 8)
            // / 8 gives phase 0.5.
            const float phase = std::fmod(clock - flake.delay, period) / period;
            // Runs from 20 px above the top to 10 px below the bottom, so the jump back to the
            // start happens out of view. For h = 600, phase 0.5 gives 295.
            y = (h + 30.0f) * phase - 20.0f;
            x += flake.drift * phase;
            o = opacity_track.sample(phase);
        }
        if (o <= 0.0f) continue;
        const QRectF box(snap(x0 + x), snap(y0 + y), flake.size, flake.size);
        const auto radii = draw::Corners::all(flake.size / 2);
        // The glow goes first so that the disc lies on top of it. Only the size is in the key,
        // since position and opacity are applied outside the kept picture; anything new that
        // changes the picture must join the key.
        paint_kept_faded(cx, draw::paint_key("flake-glow", flake.size), box, reach,
                         std::min(1.0f, o),
                         [&](draw::PaintCx& layer) { layer.paint_shadows(box, radii, glow); });
        paint_kept_faded(cx, draw::paint_key("flake", flake.size), box, 1.0f, o,
                         [&](draw::PaintCx& layer) {
                             layer.paint_quad(draw::Quad(box, radii, theme::kWhite.hsla()));
                         });
    }
}

// The lists are filled before the closing on_store_change() call, which reads flakes_ to choose
// the first frame rate. Either pointer may be null: without a store both lists are empty, and
// without a clock no ticks arrive.
BackgroundView::BackgroundView(QPointer<state::background::BackgroundStore> store,
                               QPointer<draw::AnimClock> clock, draw::Canvas& window,
                               QObject* parent)
    : draw::View(parent), store_(std::move(store)), window_(window) {
    if (clock) {
        demand_ = clock->demand();
        connect(clock.data(), &draw::AnimClock::ticked, this, &BackgroundView::on_tick);
    }
    if (store_) {
        dust_ = std::make_shared<const std::vector<StaticDot>>(store_->dots());
        flakes_ = std::make_shared<const std::vector<Snowflake>>(store_->snowflakes());
        connect(store_.data(), &Store::changed, this, &BackgroundView::on_store_change);
    } else {
        dust_ = std::make_shared<const std::vector<StaticDot>>();
        flakes_ = std::make_shared<const std::vector<Snowflake>>();
    }
    on_store_change();
}

// Sets the clock demand from the store's present state. A missing store or a glow that is not
// drifting drops it; otherwise the snow rate applies only if there are flakes and motion is
// allowed. The repaint is asked for in each case, since the last change may have stopped the glow.
void BackgroundView::on_store_change() {
    const auto* store = store_.data();
    if (store == nullptr || !store->glow_drifting()) {
        demand_.clear();
    } else {
        const bool snow = !flakes_->empty() && !window_.reduce_motion();
        demand_.set(snow ? theme::kSnowRate : theme::kGlowRate);
    }
    notify();
}

void BackgroundView::on_tick() {
    if (store_ && !store_->glow_paused()) notify();
}

draw::Element BackgroundView::render(draw::Canvas& window) {
    draw::Element root = draw::div();
    root.id("background-view").relative().size_full();
    auto* store = store_.data();
    if (store == nullptr) return root;
    const auto frame = store->frame(window.now());
    // The reduced-motion fade holds no clock demand: it carries itself.
    if (frame.fading) window.request_animation_frame();
    const float W = static_cast<float>(window.width());
    const float H = static_cast<float>(window.height());
    if (frame.visible && frame.opacity > 0) {
        // The glow's base size is 60% of the width, at most 820, plus 288. With W = 1000, scale 1
        // and x = 20, m is 600, side 888 and left 200 + 300 - 444 = 56. Subtracting half the side
        // keeps the centre in place whatever the scale.
        const float m = std::min(0.6f * W, 820.0f);
        const float side = frame.scale * (m + 288.0f);
        draw::Element glow = draw::image("fx/glow-main.png");
        glow.id("background-glow")
            .absolute()
            .left(px(W * frame.x / 100 + m / 2 - side / 2))
            .top(px(H * frame.y / 100 + m / 2 - side / 2))
            .w(px(side))
            .h(px(side))
            .opacity(frame.opacity);
        root.child(std::move(glow));
    }
    // Reduced motion leaves out this whole element, the still dust included.
    if (!window.reduce_motion()) {
        // Snow moves with its clock; the dust alone never changes.
        std::string key =
            flakes_->empty() ? std::string("dust") : draw::paint_key("snowfall", frame.snow_clock);
        // The closure holds its own shared pointers, so the lists stay alive for as long as the
        // paint box does, even if the view goes first.
        draw::Element snow =
            draw::paint_box([dust = dust_, flakes = flakes_, clock = frame.snow_clock](
                                draw::PaintCx& cx,
                                const QRectF& b) { paint_snowfall(cx, b, *dust, *flakes, clock); },
                            std::move(key));
        snow.id("background-snow").absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
        root.child(std::move(snow));
    }
    return root;
}

}  // namespace zm_ui::views::background
