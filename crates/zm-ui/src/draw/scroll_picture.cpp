/*
 * Shifts and copies already painted pixels so that a scroll frame repaints little. reset fixes the
 * size, scale and visible part that the other methods measure against, so it comes before them.
 * Each kept region says which pixels of its image still hold; the ground is built from the scene
 * with the backdrop drawn over it, so it is kept only where the backdrop is. move_to returns the
 * region the caller must paint anew.
 */
#include "draw/scroll_picture.h"

#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "draw/blit.h"
#include "zm_ui/draw/scroll.h"

namespace zm_ui::draw {

// The offset is not compared: a changed offset is met by move_to, not by a new picture.
bool ScrollPicture::fits(const QRect& shown, QSize device, qreal scale, const QRectF& mask) const {
    return !image_.isNull() && shown == shown_ && image_.size() == device &&
           image_.devicePixelRatio() == scale && mask == mask_;
}

void ScrollPicture::reset(const QRect& shown, QSize device, qreal scale, const QRectF& mask) {
    if (image_.size() != device) {
        image_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
    }
    image_.setDevicePixelRatio(scale);
    // Emptying the regions is enough to invalidate both images, whose buffers can then be reused.
    backdrop_kept_ = QRegion();
    ground_kept_ = QRegion();
    shown_ = shown;
    mask_ = mask;
    offset_ = handle_->offset();
}

namespace {

// Copies the rows of `area` (logical) between two images of one size.
void copy_pixels(const QImage& from, QImage& to, const QRect& area) {
    const double scale = from.devicePixelRatio();
    // At scale 2, x 10 and width 20 become device columns 20 to 59. Clipping to the image keeps
    // memcpy in bounds, provided both images have the same size and four bytes per pixel.
    const QRect device =
        QRectF(QPointF(area.topLeft()) * scale, QSizeF(area.size()) * scale).toAlignedRect() &
        from.rect();
    if (device.isEmpty()) return;
    const auto bytes = static_cast<std::size_t>(device.width()) * sizeof(QRgb);
    const auto left = static_cast<std::size_t>(device.left()) * sizeof(QRgb);
    for (int row = device.top(); row <= device.bottom(); ++row) {
        std::memcpy(to.scanLine(row) + left, from.constScanLine(row) + left, bytes);
    }
}

}  // namespace

void ScrollPicture::keep_backdrop(const QImage& over, const QRegion& region) {
    if (over.size() != image_.size() || over.format() != QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    if (backdrop_.size() != over.size()) {
        backdrop_ = QImage(over.size(), QImage::Format_ARGB32_Premultiplied);
        backdrop_.setDevicePixelRatio(over.devicePixelRatio());
        // A new QImage has uninitialised pixels, so nothing counts as kept yet.
        backdrop_kept_ = QRegion();
    }
    const QRegion kept = region & shown_;
    for (const QRect& r : kept) copy_pixels(over, backdrop_, r);
    backdrop_kept_ += kept;
}

// Does not consult backdrop_kept_; backdrop_covers tells whether the area holds valid pixels.
void ScrollPicture::restore_backdrop(QImage& over, const QRect& area) const {
    if (backdrop_.size() == over.size()) copy_pixels(backdrop_, over, area);
}

void ScrollPicture::keep_ground(const QImage& scene, const QRegion& region) {
    if (scene.size() != image_.size() || backdrop_.size() != image_.size()) return;
    if (ground_.size() != scene.size()) {
        ground_ = QImage(scene.size(), QImage::Format_ARGB32_Premultiplied);
        ground_.setDevicePixelRatio(scene.devicePixelRatio());
        ground_kept_ = QRegion();
    }
    // Outside backdrop_kept_ the backdrop's pixels may be stale or never written.
    const QRegion kept = region & shown_ & backdrop_kept_;
    if (kept.isEmpty()) return;
    for (const QRect& r : kept) copy_pixels(scene, ground_, r);
    QPainter painter(&ground_);
    painter.setClipRegion(kept);
    blit_within_clip(painter, QPoint(0, 0), backdrop_);
    painter.end();
    ground_kept_ += kept;
}

void ScrollPicture::restore_ground(QImage& scene, const QRect& area) const {
    if (ground_.size() == scene.size()) copy_pixels(ground_, scene, area);
}

QRegion ScrollPicture::move_to(QPointF offset) {
    const QPointF change = offset - offset_;
    // Stored even if the pixels cannot be moved, since the returned region is then painted at the
    // new offset.
    offset_ = offset;
    if (change.isNull()) return {};
    scrolled_ = true;
    const double scale = image_.devicePixelRatio();
    const double device = change.y() * scale;
    const auto rows = static_cast<int>(std::lround(device));
    // The kept pixels: the shown part in device pixels.
    const QRect kept = QRect(QRectF(QRectF(shown_).topLeft() * scale, QRectF(shown_).size() * scale)
                                 .toAlignedRect()) &
                       image_.rect();
    // A sideways move, a fraction of a device row or a jump of the full height leaves no rows to
    // reuse.
    if (change.x() != 0.0 || std::abs(device - rows) > 1e-6 || std::abs(rows) >= kept.height()) {
        return QRegion(shown_);
    }
    // Rows move down when the content does (rows > 0): copied from the bottom
    // up, so that no row is read after it was written.
    const auto bytes = static_cast<std::size_t>(kept.width()) * sizeof(QRgb);
    const auto left = static_cast<std::size_t>(kept.left()) * sizeof(QRgb);
    const int first = rows > 0 ? kept.bottom() : kept.top();
    const int step = rows > 0 ? -1 : 1;
    // Ends once the source row leaves the kept part. A change of -15 at scale 2 gives rows = -30,
    // so each row takes the one 30 below it, from the top down.
    for (int to = first; to - rows >= kept.top() && to - rows <= kept.bottom(); to += step) {
        std::memcpy(image_.scanLine(to) + left, image_.constScanLine(to - rows) + left, bytes);
    }
    // What came into view, grown to whole logical pixels.
    const int strip = static_cast<int>(std::ceil(std::abs(change.y()) - 1e-9));
    if (rows > 0) return QRegion(shown_.left(), shown_.top(), shown_.width(), strip);
    return QRegion(shown_.left(), shown_.top() + shown_.height() - strip, shown_.width(), strip);
}

}  // namespace zm_ui::draw
