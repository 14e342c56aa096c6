/*
 * Shows one picture enlarged over a darkened window, with a round close button near its top right
 * corner. The overlay store holds the picture's URL and the image cache holds its pixels; a change
 * in either repaints the view, and render rebuilds the whole element tree from them. While the
 * URL, the cache or the loaded picture is missing, render returns just the dark backdrop, which
 * still closes on a click. The backdrop and the close button both end in close_viewer, which
 * clears the URL and closes the dialog as one update.
 */
#include "modals/image_viewer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "draw/element_anim.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/observe.h"
#include "views/remote_image.h"

namespace zm_ui::modals::image_viewer {

namespace {

using draw::pct;
using draw::px;
using draw::Rgb;
using state::images::ImageState;

constexpr float kCloseSize = 40.0f;
const std::array<draw::Shadow, 1> kPictureShadow{
    {{0, 20, 60, 0, theme::kBlack.with_alpha(0.8f), false}}};

}  // namespace

// Scales the logical limits by the device pixel ratio, so the cached picture has enough pixels for
// the screen. At a scale of 1.5 the request is for 1350 by 945.
images::ImageFit viewer_fit(float scale) {
    return images::ImageFit::contain(images::round_u32(kMaxWidth * static_cast<double>(scale)),
                                     images::round_u32(kMaxHeight * static_cast<double>(scale)));
}

// Takes the smaller of the two ratios so that both sides fit, then caps it at 1 so small pictures
// aren't blown up. An 1800 by 630 picture gives min(0.5, 1) and a box of 900 by 315; a 400 by 300
// one gives 2.1, capped to 1, and keeps its size. Zero sides count as 1, which keeps the divisions
// defined.
QSizeF picture_box(std::uint32_t width, std::uint32_t height) {
    const double w = std::max<std::uint32_t>(width, 1);
    const double h = std::max<std::uint32_t>(height, 1);
    double k = std::min(kMaxWidth / w, kMaxHeight / h);
    if (std::isnan(k)) k = kMaxWidth / w;
    k = std::min(k, 1.0);
    return {w * k, h * k};
}

// The holder's top lies at half the spare height, so subtracting that turns a window position into
// one relative to the holder. With a viewport of 800 and content of 630 the result is 36 - 85 =
// -49; at 900 it would be -99 and is held at -50.
float close_button_top(float viewport_height, float content_height) {
    return std::max(36.0f - (viewport_height - content_height) / 2.0f, -50.0f);
}

ImageViewer::ImageViewer(ImageViewerDeps deps, QObject* parent)
    : draw::View(parent), deps_(std::move(deps)) {
    views::repaint_on(deps_.images.data(), *this);
    views::repaint_on(deps_.overlay.data(), *this);
}

void ImageViewer::close_viewer() {
    auto* overlay = deps_.overlay.data();
    if (!overlay) return;
    // The scope lives until the function returns, so clearing the URL and closing the dialog fall
    // inside the same update. Without an update queue the two changes are simply made one after
    // the other.
    std::optional<UpdateQueue::Scope> scope;
    if (deps_.updates) scope.emplace(deps_.updates->begin());
    overlay->set_viewer_url(std::nullopt);
    overlay->close(state::overlay::ModalKind::ImageViewer);
}

draw::Element ImageViewer::render(draw::Canvas& window) {
    const auto* overlay = deps_.overlay.data();
    const std::optional<std::string> url = overlay ? overlay->viewer_url() : std::nullopt;

    draw::Element backdrop = draw::div();
    backdrop.id("image-viewer-overlay")
        .absolute()
        .top(px(0))
        .left(px(0))
        .w(pct(100))
        .h(pct(100))
        .bg(theme::kBlack.with_alpha(0.88f).hsla())
        .on_click([self = QPointer<ImageViewer>(this)](const draw::MouseEvent&, draw::EventCx&) {
            if (self) self->close_viewer();
        });
    // Passes the backdrop with an empty body, so its click handler still works and the user can
    // leave while the picture loads.
    const auto nothing = [&backdrop] { return draw::modal_frame(backdrop, draw::div()); };
    auto* cache = deps_.images.data();
    if (!url || !cache) return nothing();

    const auto scale = static_cast<float>(window.devicePixelRatioF());
    const ImageState state = cache->get(*url, viewer_fit(scale));
    draw::Element content = draw::div();
    float content_height = 0.0f;
    if (state.kind == ImageState::Kind::Loading) return nothing();
    if (state.kind == ImageState::Kind::Ready) {
        // The box comes from the picture's natural size, not from the cached image, which was
        // requested to fit the screen's pixel density.
        const auto natural = cache->natural_size(*url);
        if (!natural) return nothing();
        const QSizeF box = picture_box(natural->first, natural->second);
        content_height = static_cast<float>(box.height());
        draw::Element picture =
            views::remote_image("image-viewer-img", state.image, 12.0f, views::ObjectFit::Contain);
        picture.w(pct(100)).h(pct(100));
        content.w(px(static_cast<float>(box.width())))
            .h(px(content_height))
            .rounded(12)
            .shadows(draw::outer_box_shadows(kPictureShadow))
            .child(std::move(picture));
    } else {
        // A state that is neither Loading nor Ready shows a line of text instead. Its height
        // equals the line height, because close_button_top needs the real content height to place
        // the button.
        content_height = 18.0f;
        content.text_size(14)
            .line_height(18)
            .text_colour(theme::kText.hsla())
            .child(draw::text("Просмотр изображения"));
    }

    const auto anim =
        draw::keyed_anim(window, "image-viewer-close-hover", theme::kCloseHoverMs, draw::kEase);
    const float h = draw::anim_value(anim, window);
    draw::Element close = draw::div();
    close.id("image-viewer-close")
        .w(px(kCloseSize))
        .h(px(kCloseSize))
        .flex()
        .items_center()
        .justify_center()
        .rounded(9999)
        .bg(Rgb::lerp(theme::kBlack.with_alpha(0.7f), theme::kDanger.with_alpha(0.8f), h).hsla())
        .border(1, Rgb::lerp(theme::kBorder, theme::kDanger, h).hsla())
        .cursor_pointer()
        .child(draw::svg_icon("icons/x.svg", 24, Rgb::lerp(theme::kText, theme::kWhite, h)))
        .on_click([self = QPointer<ImageViewer>(this)](const draw::MouseEvent&, draw::EventCx& cx) {
            cx.stop_propagation();
            if (self) self->close_viewer();
        });
    draw::on_hover_anim(close, anim);
    const auto viewport = static_cast<float>(window.height());
    draw::Element positioner = draw::div();
    positioner.id("image-viewer-close-place")
        .absolute()
        .right(px(0))
        .top(px(close_button_top(viewport, content_height)))
        .child(std::move(close));

    // The holder is relative, so the button's absolute offsets count from it. It also stops
    // clicks, since one on the picture would otherwise close the viewer through the backdrop.
    draw::Element holder = draw::div();
    holder.id("image-viewer-content")
        .relative()
        .flex()
        .items_center()
        .justify_center()
        .on_click([](const draw::MouseEvent&, draw::EventCx& cx) { cx.stop_propagation(); })
        .child(std::move(content))
        .child(std::move(positioner));
    return draw::modal_frame(std::move(backdrop), std::move(holder));
}

}  // namespace zm_ui::modals::image_viewer
