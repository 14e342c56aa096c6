#pragma once

#include <QPointer>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zm_ui/draw/clock.h"
#include "zm_ui/draw/paint_cx.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/background.h"
#include "zm_ui/views/background.h"

namespace zm_ui::views::background {

// The dust dots and, from the snow clock (seconds the glow has run), the
// falling flakes with their pale glow, within `bounds`.
void paint_snowfall(draw::PaintCx& cx, const QRectF& bounds, std::span<const StaticDot> dust,
                    std::span<const Snowflake> flakes, float clock);

// The layer above the backdrop: the drifting orange glow, and over it the
// dust and, in winter, the snow. It asks the shared clock for frames only
// while the drifting glow runs.
class BackgroundView : public draw::View {
    Q_OBJECT

  public:
    BackgroundView(QPointer<state::background::BackgroundStore> store,
                   QPointer<draw::AnimClock> clock, draw::Canvas& window,
                   QObject* parent = nullptr);

    draw::Element render(draw::Canvas& window) override;

    // The frame rate held on the shared clock, none while nothing drifts.
    std::optional<std::uint32_t> clock_rate() const { return demand_.rate(); }

  private:
    void on_store_change();
    void on_tick();

    QPointer<state::background::BackgroundStore> store_;
    draw::Canvas& window_;
    draw::Demand demand_;
    // Fixed for the life of the process: shared with every paint.
    std::shared_ptr<const std::vector<StaticDot>> dust_;
    std::shared_ptr<const std::vector<Snowflake>> flakes_;
};

}  // namespace zm_ui::views::background
