#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "zm_ui/draw/time.h"
#include "zm_ui/store.h"
#include "zm_ui/views/background.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::background {

// What the background draws in one frame.
struct GlowFrame {
    // A glow is shown (not paused); the rest of the glow fields hold then.
    bool visible = false;
    float x = 0, y = 0;  // per cent of the window
    float scale = 1;
    float opacity = 0;
    // The reduced-motion fade still moves: it asks for its own frames.
    bool fading = false;
    // Seconds the glow has run in all, which is where the snow stands.
    float snow_clock = 0;
};

// The animated background's state: the glow, how long it has run, what
// suspends it, and the decoration fixed at creation.
class BackgroundStore : public Store {
  public:
    BackgroundStore(AppContext& app, bool winter, std::vector<views::background::StaticDot> dots,
                    std::vector<views::background::Snowflake> snowflakes,
                    QObject* parent = nullptr);
    ~BackgroundStore() override;

    bool animation_off() const { return animation_off_; }
    bool window_inactive() const { return window_inactive_; }
    bool game_running() const { return game_running_; }
    bool view_attached() const { return view_attached_; }
    bool winter() const { return winter_; }
    const std::vector<views::background::StaticDot>& dots() const { return dots_; }
    const std::vector<views::background::Snowflake>& snowflakes() const { return snowflakes_; }

    // Each setter stores a new value and re-evaluates the glow; false (and
    // nobody notified) when the value was already there.
    // The main window left or came back on screen.
    bool set_window_inactive(bool inactive);
    // The animated-background setting was switched.
    bool set_animation_off(bool off);
    // The game started or ended.
    bool set_game_running(bool running);
    // The background view exists; the caller then calls update_glow.
    bool set_view_attached(bool attached);

    // Starts the glow when nothing suspends it and none runs, pauses it when
    // something does; always notifies. A pause drops the glow, so a resume
    // fades a new one in; the running time keeps the snow where it stopped.
    void update_glow();

    // Nothing suspends the glow and the view is there.
    bool running() const;
    bool glow_paused() const;
    // The drifting glow runs (the reduced-motion fade does not count).
    bool glow_drifting() const;
    std::optional<draw::Instant> resumed_at() const;
    std::chrono::nanoseconds running_time() const;
    // The glow and snow at `now`; finished glows are replaced by new ones on
    // the way, which is no change anyone is told of.
    GlowFrame frame(draw::Instant now);

  private:
    struct Glow;

    AppContext& app_;
    std::unique_ptr<Glow> glow_;
    bool animation_off_ = false;
    bool window_inactive_ = false;
    bool game_running_ = false;
    bool view_attached_ = false;
    bool winter_;
    std::vector<views::background::StaticDot> dots_;
    std::vector<views::background::Snowflake> snowflakes_;
};

}  // namespace zm_ui::state::background
