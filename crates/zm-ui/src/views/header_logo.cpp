/*
 * Decodes the brand logo once and resamples that one picture twice, for the resting size and the
 * hovered size, so both stay sharp at the given scale.
 */
#include <QImage>
#include <algorithm>
#include <cstdint>

#include "splash_art.h"
#include "views/header.h"

namespace zm_ui::views::header {

namespace {

// The logo box, 60 px high at the file's 1000:241 aspect, and 1.05 times it
// (both in single precision).
constexpr float kRestLogoWidth = 248.96266f;
constexpr float kRestLogoHeight = 60.0f;
constexpr float kHoverWidth = 261.4108f;
constexpr float kHoverHeight = 62.999996f;

// The product is rounded in double precision, and the floor of 1 keeps a tiny scale from asking
// for an empty image. At scale 1.5 the resting width is 373.44, so 373.
int device_side(float logical, float scale) {
    return static_cast<int>(std::max<std::uint32_t>(
        1, images::round_u32(static_cast<double>(logical) * static_cast<double>(scale))));
}

}  // namespace

LogoPair build_logo(float scale) {
    const QImage decoded = splash::decode_art_asset("images/logo-full.png");
    if (decoded.isNull()) return {};
    const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
    return {
        images::still_image(images::resize_lanczos3(rgba, device_side(kRestLogoWidth, scale),
                                                    device_side(kRestLogoHeight, scale))),
        images::still_image(images::resize_lanczos3(rgba, device_side(kHoverWidth, scale),
                                                    device_side(kHoverHeight, scale))),
    };
}

}  // namespace zm_ui::views::header
