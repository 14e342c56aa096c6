#pragma once

#include <QPointer>
#include <QRectF>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "draw/anim.h"
#include "draw/element_anim.h"
#include "modals/settings/commands.h"
#include "views/view_deps.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/text_input.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/state/settings.h"
#include "zm_ui/state/status.h"

namespace zm_ui::modals::settings {

// What the settings dialog reads and the shell commands its controls start.
struct SettingsModalDeps {
    QPointer<state::settings::SettingsStore> settings;
    QPointer<state::overlay::OverlayStore> overlay;
    // Whether the window is active: leaving it ends a drag and closes the list.
    QPointer<state::status::StatusStore> status;
    views::PlaySound play_sound;
    std::function<void(LogFolder)> open_logs;
    views::Command open_changelog;
    views::Command open_uninstall;
    views::Command pick_java;
    views::Command change_game_dir;
    views::Command reset_game_dir;
    // Cancel and the backdrop: close the dialog, dropping the draft.
    views::Command close;
};

// The card is 760 wide with a memory warning and 759.19 without.
inline constexpr float kCardWidthWarned = 760.0f;
inline constexpr float kCardWidthPlain = 759.19f;

// The memory value the slider stores for pointer x over a slider area whose
// painted bounds begin at `left` and are `width` wide; nothing when `min`..`max`
// is no range (max below min cannot happen).
std::uint32_t slider_value(float x, float left, float width, std::uint32_t min, std::uint32_t max,
                           std::uint32_t step);
// Where the thumb sits for `value`, 0 … 1.
float slider_fraction(std::uint32_t value, std::uint32_t min, std::uint32_t max);

// The settings dialog: memory, Java and game folder, graphics card, switches,
// log folders, and Save. Its controls edit the settings store's draft.
class SettingsModal : public draw::View {
  public:
    SettingsModal(SettingsModalDeps deps, draw::Canvas& window, QObject* parent = nullptr);
    ~SettingsModal() override;

    draw::Element render(draw::Canvas& window) override;

    draw::TextInput& java_input() { return java_input_; }
    draw::TextInput& game_dir_input() { return game_dir_input_; }
    bool gpu_open() const { return gpu_open_; }
    bool dragging() const { return ram_dragging_ || ram_thumb_pressed_; }
    float thumb_scale(draw::Instant now) const { return thumb_scale_.value(now); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    draw::Element render_body(const zm_core::Settings& shown, float width, draw::Canvas& window);
    draw::Element memory_section(const zm_core::Settings& shown, float body_width,
                                 draw::Canvas& window);
    draw::Element thumb(float t, draw::Canvas& window);
    draw::Element paths_sections(draw::Canvas& window);
    draw::Element gpu_section(const zm_core::Settings& shown, draw::Canvas& window);
    // The open list, placed under the select box and above the whole dialog.
    draw::Element gpu_list(const zm_core::Settings& shown, float body_width, draw::Canvas& window);
    void save_and_close();
    draw::Element right_column(const zm_core::Settings& shown, float card_width,
                               draw::Canvas& window);
    void on_ram_drag(float x);
    void toggle_setting(state::settings::SettingsToggle toggle);
    void toggle_gpu_list();
    void select_gpu_option(std::uint8_t value);
    void end_drag_and_list();
    void reset_on_close();
    void on_status_change();
    void sync_inputs(const zm_core::Settings& shown);

    SettingsModalDeps deps_;
    draw::Canvas& window_;
    std::array<draw::AnimHandle, 4> toggles_;
    draw::TextInput java_input_;
    draw::TextInput game_dir_input_;
    draw::AnimHandle java_focus_;
    draw::AnimHandle game_dir_focus_;
    draw::AnimHandle gpu_focus_anim_;
    draw::Anim thumb_scale_;
    // Written while painting, read by the drag.
    std::shared_ptr<QRectF> ram_track_bounds_ = std::make_shared<QRectF>();
    bool ram_dragging_ = false;
    bool ram_thumb_pressed_ = false;
    bool gpu_open_ = false;
    bool gpu_focused_ = false;
    std::optional<std::size_t> gpu_hovered_;
    bool was_open_ = false;
};

}  // namespace zm_ui::modals::settings
