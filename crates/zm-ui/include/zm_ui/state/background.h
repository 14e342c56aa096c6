#pragma once

#include <vector>

#include "zm_ui/store.h"
#include "zm_ui/views/background.h"

namespace zm_ui::state::background {

// The animated background's state; the decoration is fixed at creation.
class BackgroundStore : public Store {
  public:
    BackgroundStore(UpdateQueue& updates, bool winter,
                    std::vector<views::background::StaticDot> dots,
                    std::vector<views::background::Snowflake> snowflakes, QObject* parent = nullptr)
        : Store(updates, parent),
          winter_(winter),
          dots_(std::move(dots)),
          snowflakes_(std::move(snowflakes)) {}

    bool animation_off() const { return animation_off_; }
    bool window_inactive() const { return window_inactive_; }
    bool game_running() const { return game_running_; }
    bool view_attached() const { return view_attached_; }
    bool winter() const { return winter_; }
    const std::vector<views::background::StaticDot>& dots() const { return dots_; }
    const std::vector<views::background::Snowflake>& snowflakes() const { return snowflakes_; }

    // The main window left or came back on screen; false when nothing changed.
    bool set_window_inactive(bool inactive) {
        if (window_inactive_ == inactive) return false;
        window_inactive_ = inactive;
        update_glow();
        return true;
    }

    // The animated-background setting was switched; false when nothing changed.
    bool set_animation_off(bool off) {
        if (animation_off_ == off) return false;
        animation_off_ = off;
        update_glow();
        return true;
    }
    // The game started or ended; false when nothing changed.
    bool set_game_running(bool running) {
        if (game_running_ == running) return false;
        game_running_ = running;
        update_glow();
        return true;
    }
    // Re-evaluates the suspend flags: the glow pauses while the game runs, the
    // window is away or the animation is off. The drifting glow itself joins
    // with the background view; until then the flags are what is kept.
    void update_glow() {
        auto scope = update();
        glow_paused_ = animation_off_ || window_inactive_ || game_running_;
        notify();
    }
    bool glow_paused() const { return glow_paused_; }

  private:
    bool glow_paused_ = false;
    bool animation_off_ = false;
    bool window_inactive_ = false;
    bool game_running_ = false;
    bool view_attached_ = false;
    bool winter_;
    std::vector<views::background::StaticDot> dots_;
    std::vector<views::background::Snowflake> snowflakes_;
};

}  // namespace zm_ui::state::background
