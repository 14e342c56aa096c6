#pragma once

#include <QImage>
#include <QPointer>
#include <QThreadPool>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "draw/anim.h"
#include "views/glow.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/splash.h"

namespace zm_ui::splash {

struct SplashArt;

// The logo with its glow composed at `scale` device pixels per logical pixel
// (208 × 208 logical); none when an asset is missing or undecodable.
std::optional<QImage> build_logo(float scale);
// The same from pictures already decoded (the halo and the mark); none when
// either is null.
std::optional<QImage> compose_logo(float scale, const QImage& halo, const QImage& mark);

// The progress segment: start and length as fractions of the track.
void paint_progress(draw::PaintCx& cx, const QRectF& bounds, float start, float length, bool error);

// How the splash moves, fixed for the run before the window opens.
struct SplashMotion {
    bool reduce = false;
    // A smoke test's fixed point in every cycle instead of the running time.
    std::optional<std::chrono::milliseconds> hold;
};

// The splash window's content: a drifting glow, the pulsing logo, the
// progress track and the start-up status text; `glow_seed` picks the glow's
// drift.
class SplashView : public draw::View {
  public:
    SplashView(draw::Canvas& window, QPointer<state::splash::SplashStore> store,
               SplashMotion motion, std::uint64_t glow_seed);
    ~SplashView() override;

    draw::Element render(draw::Canvas& window) override;

    // The logo in use and the scale it was built at (none until built).
    const std::optional<QImage>& logo() const { return logo_; }
    float logo_scale() const { return logo_scale_; }
    bool ticking() const { return ticker_.running(); }
    std::optional<std::uint32_t> tick_rate() const { return ticker_.rate(); }
    // Waits for a running logo build (its result still arrives as an event).
    void wait_for_logo() { pool_.waitForDone(); }
    // Pictures decoded before the window existed, which the logo build then
    // composes from instead of decoding its own copies.
    void set_art(std::shared_ptr<const SplashArt> art) { art_ = std::move(art); }

  private:
    void on_store_change();
    void apply_logo(float scale, std::optional<QImage> image);
    std::chrono::nanoseconds elapsed_since(draw::Instant epoch, draw::Instant now) const;

    draw::Canvas& window_;
    SplashMotion motion_;
    QPointer<state::splash::SplashStore> store_;
    views::background::GlowCycle glow_;
    draw::Anim progress_anim_;
    draw::Anim status_anim_;
    draw::Instant pulse_epoch_;
    draw::Instant shimmer_epoch_;
    std::optional<QImage> logo_;
    float logo_scale_ = 0.0f;
    // The running, or last failed, build and its scale.
    std::optional<float> logo_job_;
    bool logo_running_ = false;
    bool status_seen_ = false;
    draw::TickerSlot ticker_;
    std::shared_ptr<const SplashArt> art_;
    QThreadPool pool_;
};

}  // namespace zm_ui::splash
