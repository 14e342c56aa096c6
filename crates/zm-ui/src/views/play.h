#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <optional>

#include "draw/anim.h"
#include "views/play_paint.h"
#include "views/view_deps.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/draw/text_input.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/addons.h"
#include "zm_ui/state/auth.h"
#include "zm_ui/state/launch.h"
#include "zm_ui/state/skin.h"
#include "zm_ui/state/status.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::views::play {

// Where the server-status dot sits in the window, shared by the play panel,
// which publishes it while painting, and the view that pulses over it.
class DotAnchor {
  public:
    const std::optional<QRectF>& bounds() const { return bounds_; }
    // The view woken when the dot moves.
    void set_observer(draw::View* view) { observer_ = view; }
    // Keeps the bounds; wakes the observer only when they changed.
    void publish(const QRectF& bounds);

  private:
    std::optional<QRectF> bounds_;
    QPointer<draw::View> observer_;
};

// The longest nickname the field takes, in UTF-16 code units.
inline constexpr int kNicknameLimit = 16;

// What the Play button shows, from the launch, the add-on installs and the pointer.
enum class PlayState : std::uint8_t { Ready, Installing, Busy, Running };

// What the play panel reads and starts.
struct PlayPanelDeps {
    QPointer<state::auth::AuthStore> auth;
    QPointer<state::skin::SkinStore> skin;
    QPointer<state::launch::LaunchStore> launch;
    QPointer<state::status::StatusStore> status;
    QPointer<state::addons::AddonsStore> addons;
    // The spinner's frames.
    QPointer<draw::AnimClock> clock;
    PlaySound play_sound;
    Command open_mods_folder;
    Command open_settings;
    Command open_addons;
};

// The shell's side of the panel's shortcut buttons, each with its click sound.
void open_mods_folder(AppContext& app);
void open_settings(AppContext& app);
void open_addons(AppContext& app);

// The right-hand column of the main window: heading, skin and nickname (or
// the signed-in account), the Play button with the launch status, shortcuts
// to the mods folder, the settings and the add-ons, and the server status.
class PlayPanel : public draw::View {
  public:
    PlayPanel(PlayPanelDeps deps, draw::Canvas& window, std::shared_ptr<DotAnchor> anchor,
              QObject* parent = nullptr);
    ~PlayPanel() override;

    draw::Element render(draw::Canvas& window) override;

    draw::TextInput& nickname_input() { return nickname_input_; }
    PlayState play_state() const;
    bool clock_demand_on() const { return clock_demand_on_; }
    // The cached skin-head raster (device pixels), if any.
    const QImage* skin_raster() const { return skin_image_ ? &skin_image_->image : nullptr; }
    float play_opacity(draw::Instant now) const { return play_opacity_.value(now); }
    float play_sweep(draw::Instant now) const { return play_sweep_.value(now); }
    float play_progress(draw::Instant now) const { return play_progress_.value(now); }

  private:
    struct SkinRaster {
        std::uint64_t revision = 0;
        float scale = 0.0f;
        QImage image;
    };
    struct MarkRaster {
        float scale = 0.0f;
        std::optional<QImage> image;  // none: could not be made at this scale
    };

    // Focus changes of the nickname input redraw the field.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Copies the store's nickname, lock and focus request into the input.
    void sync_nickname_input();
    void on_status_change();
    void set_animating(bool on);

    // Rows of the column (the account rows live in play_account.cpp).
    draw::Element heading(draw::Canvas& window);
    draw::Element skin_row(draw::Canvas& window);
    draw::Element nickname_row(draw::Canvas& window);
    draw::Element login_button(draw::Canvas& window);
    draw::Element logout_button(draw::Canvas& window);
    draw::Element play_button(draw::Canvas& window);
    // The two-button row and the add-ons button, added to the column.
    void shortcuts(draw::Canvas& window, draw::Element& column);
    draw::Element status_card(draw::Canvas& window);
    // Sampled after retargeting; a running tween keeps frames coming.
    float sample(draw::Anim& anim, float target, bool immediate);
    const std::optional<QImage>& mark(MarkRaster& slot, const QByteArray& svg, float size,
                                      float scale);

    PlayPanelDeps deps_;
    draw::Demand clock_demand_;
    std::shared_ptr<DotAnchor> anchor_;
    draw::TextInput nickname_input_;
    draw::Instant now_{};

    paint::ShadowTransition play_shadow_;
    paint::ShadowTransition dot_shadow_;
    draw::Anim skin_hover_;
    draw::Anim input_focus_;
    paint::ColorTransition input_border_;
    draw::Anim login_hover_;
    draw::Anim login_lift_;
    draw::Anim login_opacity_;
    draw::Anim logout_hover_;
    draw::Anim play_lift_;
    draw::Anim play_opacity_;
    draw::Anim play_sweep_;
    draw::Anim play_progress_;
    paint::ColorTransition dot_colour_;
    bool progress_shown_ = false;

    std::optional<draw::Instant> spinner_start_;
    std::uint64_t nickname_seen_ = 0;
    std::uint64_t focus_request_seen_ = 0;
    std::optional<SkinRaster> skin_image_;
    MarkRaster badge_image_;
    MarkRaster logo_image_;
    bool skin_hovered_ = false;
    bool login_hovered_ = false;
    bool logout_hovered_ = false;
    bool play_hovered_ = false;
    bool input_locked_ = false;
    bool clock_demand_on_ = false;
    bool animating_ = false;
    bool reduce_ = false;
};

}  // namespace zm_ui::views::play
