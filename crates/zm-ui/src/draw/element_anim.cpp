#include "zm_ui/draw/element_anim.h"

namespace zm_ui::widgets {

void AnimEntity::observe(draw::View& view) {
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
}

AnimHandle keyed_anim(draw::Canvas& window, std::string_view id, std::uint64_t duration_ms,
                      Ease ease) {
    auto handle = window.element_state<AnimEntity>(id, [&] {
        return new AnimEntity(Anim::fresh(window.now(), static_cast<float>(duration_ms), ease),
                              window);
    });
    if (draw::View* view = window.current_view()) handle->observe(*view);
    return handle;
}

void observe_anim(const AnimHandle& anim, draw::View& view) {
    anim->observe(view);
}

float anim_value(const AnimHandle& anim, draw::Canvas& window) {
    const draw::Instant now = window.now();
    if (anim->anim().is_running(now)) window.request_animation_frame();
    return anim->anim().value(now);
}

void anim_set_on(const AnimHandle& anim, bool on) {
    draw::Canvas* canvas = anim->canvas();
    if (!canvas) return;
    if (anim->anim().set_on(canvas->time().now(), on, canvas->reduce_motion())) anim->notify();
}

bool anim_is_on(const AnimHandle& anim) {
    return anim->anim().on;
}

draw::Element& on_hover_anim(draw::Element& element, AnimHandle anim) {
    return element.on_hover(
        [anim = std::move(anim)](bool hovered, draw::EventCx&) { anim_set_on(anim, hovered); });
}

}  // namespace zm_ui::widgets
