#pragma once

#include <QPointer>

#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/images/image.h"
#include "zm_ui/state/images.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/store.h"

namespace zm_ui::modals::image_viewer {

// The largest box a picture is shown in, in logical pixels.
inline constexpr float kMaxWidth = 900.0f;
inline constexpr float kMaxHeight = 630.0f;

// What the viewer asks the cache for at a scale factor: Contain(round(900 s),
// round(630 s)).
images::ImageFit viewer_fit(float scale);

// The picture's box for its pixel size: fitted inside 900 × 630, never larger
// than one logical pixel per image pixel.
QSizeF picture_box(std::uint32_t width, std::uint32_t height);

// The close button's top edge against the centred content holder: 36 px below
// the window's top, but never more than 50 px above the content.
float close_button_top(float viewport_height, float content_height);

// What the image viewer reads.
struct ImageViewerDeps {
    QPointer<state::overlay::OverlayStore> overlay;
    QPointer<state::images::ImageCache> images;
    // Groups the close with the picture's forgetting.
    UpdateQueue* updates = nullptr;
};

// One news picture shown large over the darkened window.
class ImageViewer : public draw::View {
    Q_OBJECT

  public:
    explicit ImageViewer(ImageViewerDeps deps, QObject* parent = nullptr);

    draw::Element render(draw::Canvas& window) override;
    void close_viewer();

  private:
    ImageViewerDeps deps_;
};

}  // namespace zm_ui::modals::image_viewer
