#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "draw/anim.h"
#include "zm_ui/draw/canvas.h"

namespace zm_ui::draw {

// An `Anim` shared between a view's renders and its listeners; notifying it
// redraws the views that observe it (and draws a frame for what paint reads).
class AnimEntity {
  public:
    AnimEntity(Anim anim, Canvas& canvas) : anim_(anim), canvas_(&canvas) {}

    Anim& anim() { return anim_; }
    const Anim& anim() const { return anim_; }
    Canvas* canvas() const { return canvas_; }

    void observe(View& view);
    void notify();

  private:
    Anim anim_;
    QPointer<Canvas> canvas_;
    std::vector<QPointer<View>> observers_;
};

using AnimHandle = std::shared_ptr<AnimEntity>;

// The `Anim` kept as element state under `id`: created at rest at 0 with this
// duration and curve on first use (later durations and curves are ignored),
// observed by the view being rendered, dropped when the id stops rendering.
AnimHandle keyed_anim(Canvas& window, std::string_view id, std::uint64_t duration_ms, Ease ease);
// As keyed_anim for a value read only while painting (live colours): no view
// observes it, and switching it draws a frame without rendering a view.
AnimHandle keyed_paint_anim(Canvas& window, std::string_view id, std::uint64_t duration_ms,
                            Ease ease);
// Redraws `view` whenever the entity notifies, while the view exists.
void observe_anim(const AnimHandle& anim, View& view);
// The value now; asks for another frame while the tween runs.
float anim_value(const AnimHandle& anim, Canvas& window);
// Switches toward 1 or 0 (jumping under reduce-motion); notifies on a change.
void anim_set_on(const AnimHandle& anim, bool on);
bool anim_is_on(const AnimHandle& anim);
// Makes hovering the element switch the anim on and leaving it switch it off
// (the element's hover listener is replaced).
Element& on_hover_anim(Element& element, AnimHandle anim);

}  // namespace zm_ui::draw
