#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>

#include "zm_ui/draw/clock.h"
#include "zm_ui/draw/time.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/status.h"

namespace zm_ui::views::play {
class DotAnchor;
}

namespace zm_ui::views::halo {

// The green glow pulsing round the play panel's server dot while the server
// is online. It finds the dot through the anchor the panel publishes to, and
// holds clock frames only while it pulses in an active window.
class HaloView : public draw::View {
    Q_OBJECT

  public:
    HaloView(QPointer<state::status::StatusStore> status, QPointer<draw::AnimClock> clock,
             std::shared_ptr<play::DotAnchor> anchor, draw::Canvas& window,
             QObject* parent = nullptr);

    draw::Element render(draw::Canvas& window) override;

    // When the current pulse began; kept while the server stays online.
    std::optional<draw::Instant> pulse_start() const { return pulse_start_; }
    std::optional<std::uint32_t> clock_rate() const { return demand_.rate(); }

  private:
    void on_status_change();
    void on_tick();

    QPointer<state::status::StatusStore> status_;
    std::shared_ptr<play::DotAnchor> anchor_;
    draw::Canvas& window_;
    draw::Demand demand_;
    std::optional<draw::Instant> pulse_start_;
};

}  // namespace zm_ui::views::halo
