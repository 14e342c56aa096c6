/*
 * Blends shadow lists for a tween and converts them to the form that is painted, reversing their
 * order because the topmost shadow must be painted last.
 */
#include "draw/shadow.h"

#include <algorithm>

namespace zm_ui::draw {

std::vector<Shadow> lerp_shadows(std::span<const Shadow> a, std::span<const Shadow> b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // The ends return the lists untouched, so no transparent padding entries remain when a tween
    // finishes.
    if (t <= 0.0f) return {a.begin(), a.end()};
    if (t >= 1.0f) return {b.begin(), b.end()};
    const std::size_t shared = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (a[i].inset != b[i].inset) {
            return t < 0.5f ? std::vector<Shadow>(a.begin(), a.end())
                            : std::vector<Shadow>(b.begin(), b.end());
        }
    }
    const auto zero_like = [](const Shadow& s) {
        Shadow z;
        z.colour = s.colour.with_alpha(0.0f);
        // Takes the present item's inset, so that a padded pair never disagrees on it.
        z.inset = s.inset;
        return z;
    };
    const auto mix = [t](float x, float y) { return x + (y - x) * t; };
    std::vector<Shadow> out;
    const std::size_t n = std::max(a.size(), b.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // At least one list has an item at i, so the fallback index is valid. A blur of 8 with no
        // partner in b is 6 at t = 0.25.
        const Shadow from = i < a.size() ? a[i] : zero_like(b[i]);
        const Shadow to = i < b.size() ? b[i] : zero_like(a[i]);
        out.push_back({mix(from.x, to.x), mix(from.y, to.y), mix(from.blur, to.blur),
                       mix(from.spread, to.spread), Rgb::lerp(from.colour, to.colour, t),
                       to.inset});
    }
    return out;
}

std::vector<BoxShadow> to_box_shadows(std::span<const Shadow> shadows) {
    std::vector<BoxShadow> out;
    out.reserve(shadows.size());
    for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
        out.push_back({Rgb::to_hsla(it->colour), QPointF(it->x, it->y), it->blur * 0.5f, it->spread,
                       it->inset});
    }
    return out;
}

std::vector<BoxShadow> outer_box_shadows(std::span<const Shadow> shadows) {
    auto out = to_box_shadows(shadows);
    // The remaining shadows keep their painting order.
    std::erase_if(out, [](const BoxShadow& s) { return s.inset; });
    return out;
}

}  // namespace zm_ui::draw
