/*
 * Decides when the background animation runs and computes what a frame shows. Four flags make up
 * running(); when the inactive, animation or game flag changes, update_glow starts or ends the
 * glow cycle and keeps the time spent running. frame() samples that cycle and derives the snow
 * clock from the running time.
 */
#include "zm_ui/state/background.h"

#include <utility>

#include "views/glow.h"
#include "zm_ui/app_context.h"

namespace zm_ui::state::background {

// running_time sums the finished runs, and resumed_at is set only during a current one. After runs
// of 10 s and 3 s with a 5 s pause between them, the snow clock stands at 13 s.
struct BackgroundStore::Glow {
    views::background::GlowCycle cycle;
    std::optional<draw::Instant> resumed_at;
    std::chrono::nanoseconds running_time{0};
};

BackgroundStore::BackgroundStore(AppContext& app, bool winter,
                                 std::vector<views::background::StaticDot> dots,
                                 std::vector<views::background::Snowflake> snowflakes,
                                 QObject* parent)
    : Store(app.updates(), parent),
      app_(app),
      glow_(std::make_unique<Glow>()),
      winter_(winter),
      dots_(std::move(dots)),
      snowflakes_(std::move(snowflakes)) {}

// Defined here because the unique_ptr needs the complete Glow to delete it.
BackgroundStore::~BackgroundStore() = default;

namespace {

// Stores `value` in `flag`; true when it changed.
bool change(bool& flag, bool value) {
    if (flag == value) return false;
    flag = value;
    return true;
}

}  // namespace

bool BackgroundStore::set_window_inactive(bool inactive) {
    if (!change(window_inactive_, inactive)) return false;
    update_glow();
    return true;
}

bool BackgroundStore::set_animation_off(bool off) {
    if (!change(animation_off_, off)) return false;
    update_glow();
    return true;
}

bool BackgroundStore::set_game_running(bool running) {
    if (!change(game_running_, running)) return false;
    update_glow();
    return true;
}

// Stores the flag without touching the cycle, which follows at the next update_glow. The result
// tells the caller whether anything changed.
bool BackgroundStore::set_view_attached(bool attached) {
    return change(view_attached_, attached);
}

bool BackgroundStore::running() const {
    return view_attached_ && !animation_off_ && !window_inactive_ && !game_running_;
}

void BackgroundStore::update_glow() {
    auto scope = update();
    const auto now = app_.time().now();
    auto& g = *glow_;
    // Acts only when the cycle and running() disagree, so a further reason to pause does not count
    // the same run twice.
    if (running() && g.cycle.paused()) {
        const bool reduce = app_.reduce_motion();
        // A seed is drawn only for the drifting glow, which needs one.
        const std::uint64_t seed = reduce ? 0 : app_.random()();
        // The glow starts a new cycle on each resume; only the snow clock carries over.
        g.cycle = views::background::GlowCycle::start(now, reduce, seed);
        if (!g.resumed_at) g.resumed_at = now;
    } else if (!running() && !g.cycle.paused()) {
        g.cycle = {};
        if (g.resumed_at && now > *g.resumed_at) g.running_time += now - *g.resumed_at;
        g.resumed_at.reset();
    }
    // Sent even if the cycle stayed as it was, since one of the flags may have changed.
    notify();
}

bool BackgroundStore::glow_paused() const {
    return glow_->cycle.paused();
}

bool BackgroundStore::glow_drifting() const {
    return glow_->cycle.drifting();
}

std::optional<draw::Instant> BackgroundStore::resumed_at() const {
    return glow_->resumed_at;
}

std::chrono::nanoseconds BackgroundStore::running_time() const {
    return glow_->running_time;
}

GlowFrame BackgroundStore::frame(draw::Instant now) {
    auto& g = *glow_;
    GlowFrame out;
    auto clock = g.running_time;
    // A `now` before the resume adds nothing, so the clock never falls below the finished runs.
    if (g.resumed_at && *g.resumed_at <= now) clock += now - *g.resumed_at;
    out.snow_clock = static_cast<float>(std::chrono::duration<double>(clock).count());
    // A paused frame still carries the snow clock, which holds the flakes where they stopped.
    if (g.cycle.paused()) return out;
    const auto sample = g.cycle.sample(now);
    out.visible = true;
    out.x = sample.x;
    out.y = sample.y;
    out.scale = sample.scale;
    out.opacity = sample.opacity;
    out.fading = g.cycle.fading(now);
    return out;
}

}  // namespace zm_ui::state::background
