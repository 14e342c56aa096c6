#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include "draw/anim.h"
#include "views/view_deps.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/launch.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/state/status.h"

namespace zm_ui::modals::progress {

struct ProgressBar {
    std::optional<float> shimmer;  // -1 … 1
    float percent = 0;
    float offset = 0;
    bool failed = false;
};

void paint_progress_bar(draw::PaintCx& cx, const QRectF& bounds, const ProgressBar& bar);

// One output line as shown: white space runs collapsed, trimmed, at most 300
// characters.
std::string output_line_text(std::string_view line);

// What the progress dialog reads: the launch it shows, whether it is open,
// whether the window is visible (for the shimmer's frames), and its sound.
struct ProgressModalDeps {
    QPointer<state::launch::LaunchStore> launch;
    QPointer<state::overlay::OverlayStore> overlay;
    QPointer<state::status::StatusStore> status;
    // The shimmer's frames.
    QPointer<draw::AnimClock> clock;
    views::PlaySound play_sound;
};

// The launch progress dialog; closable only after a failure.
class ProgressModal : public draw::View {
  public:
    ProgressModal(ProgressModalDeps deps, draw::Canvas& window, QObject* parent = nullptr);
    ~ProgressModal() override;
    draw::Element render(draw::Canvas& window) override;

    bool clock_demand_on() const { return clock_demand_on_; }
    float bar_value(draw::Instant now) const { return bar_.value(now); }

  private:
    void on_overlay_change();
    void on_status_clock();

    ProgressModalDeps deps_;
    draw::Canvas& window_;
    draw::Anim bar_;
    draw::Instant shimmer_start_;
    std::optional<draw::Instant> sweep_start_;
    // Frames for the shimmer while the dialog is open in a visible window.
    draw::Demand clock_demand_;
    bool open_ = false;
    bool restart_ = true;
    bool clock_demand_on_ = false;
};

}  // namespace zm_ui::modals::progress
