/*
 * Ties an on/off tween to the views that show it. A switch starts the tween and notifies the
 * observers once; after that, each read of a running value asks for the next frame, so a tween at
 * rest requests none.
 */
#include "draw/element_anim.h"

namespace zm_ui::draw {

void AnimEntity::observe(View& view) {
    // Views that are gone are dropped first, then duplicates are refused, so observing on every
    // render neither grows the list nor notifies a view twice.
    std::erase_if(observers_, [](const auto& v) { return v.isNull(); });
    for (const auto& v : observers_) {
        if (v == &view) return;
    }
    observers_.emplace_back(&view);
}

void AnimEntity::notify() {
    for (const auto& v : observers_) {
        if (v) v->notify();
    }
    // Needed even with no observers: a value read only while painting has no view to redraw it.
    if (canvas_) canvas_->schedule_frame();
}

AnimHandle keyed_paint_anim(Canvas& window, std::string_view id, std::uint64_t duration_ms,
                            Ease ease) {
    return window.element_state<AnimEntity>(id, [&] {
        return new AnimEntity(Anim::fresh(window.now(), static_cast<float>(duration_ms), ease),
                              window);
    });
}

AnimHandle keyed_anim(Canvas& window, std::string_view id, std::uint64_t duration_ms, Ease ease) {
    auto handle = keyed_paint_anim(window, id, duration_ms, ease);
    if (View* view = window.current_view()) handle->observe(*view);
    return handle;
}

void observe_anim(const AnimHandle& anim, View& view) {
    anim->observe(view);
}

float anim_value(const AnimHandle& anim, Canvas& window) {
    const Instant now = window.now();
    if (anim->anim().is_running(now)) window.request_animation_frame();
    return anim->anim().value(now);
}

void anim_set_on(const AnimHandle& anim, bool on) {
    Canvas* canvas = anim->canvas();
    // The handle can outlive its canvas, and without one there is no clock to switch by.
    if (!canvas) return;
    if (anim->anim().set_on(canvas->time().now(), on, canvas->reduce_motion())) anim->notify();
}

bool anim_is_on(const AnimHandle& anim) {
    return anim->anim().on;
}

Element& on_hover_anim(Element& element, AnimHandle anim) {
    return element.on_hover(
        [anim = std::move(anim)](bool hovered, EventCx&) { anim_set_on(anim, hovered); });
}

}  // namespace zm_ui::draw
