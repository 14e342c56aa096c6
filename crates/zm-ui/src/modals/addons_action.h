#pragma once

#include <QRectF>
#include <optional>

#include "draw/anim.h"
#include "zm_ui/draw/paint_cx.h"
#include "zm_ui/draw/time.h"
#include "zm_ui/state/addons.h"

namespace zm_ui::modals::addons::action {

// One layer of a busy button's fill: how far up it reaches (0..1) and how
// strongly it shows.
struct FillLayer {
    float level = 0;
    float alpha = 0;
};

// What a card's action button draws of its running action this frame.
struct BusyLook {
    FillLayer fill;
    std::optional<FillLayer> shimmer;
    float icon_alpha = 1;
    float icon_scale = 1;
};

// The timing of one card's busy animations, kept as element state while the
// card renders: when the action began, when it turned determinate, and the
// displayed fill level, which glides 250 ms towards each reported percent.
class LoadingClock {
  public:
    explicit LoadingClock(draw::Instant now);

    // Follows the card's state at `now` and returns what to draw. An install's
    // first report above 0 starts the fill from where the pulse stood.
    BusyLook update(const state::addons::AddonActionState& state, draw::Instant now,
                    bool reduce_motion);

    // The fill's tween still moves (it needs frames of its own then).
    bool fill_moving(draw::Instant now) const { return fill_.is_running(now); }
    std::optional<draw::Instant> busy_since() const { return busy_since_; }
    std::optional<draw::Instant> progress_since() const { return progress_since_; }

  private:
    draw::Anim fill_;
    std::optional<draw::Instant> busy_since_;
    std::optional<draw::Instant> progress_since_;
};

// The indeterminate pulse's level at `elapsed` into the busy period.
float pulse_level(std::chrono::nanoseconds elapsed);

// The busy fills inside a button's bounds: the fill, then the shimmer.
void paint_busy(draw::PaintCx& cx, const QRectF& bounds, const BusyLook& look);

}  // namespace zm_ui::modals::addons::action
