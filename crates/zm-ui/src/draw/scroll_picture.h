#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <memory>
#include <utility>

namespace zm_ui::draw {

class ScrollHandle;

// What a scrolling box's content paints within the part of the window where
// the box shows, kept as a picture apart from what lies under and over the
// content. When the box scrolls, the kept pixels move by the change of offset
// and only the strip that comes into view is painted again; the picture is
// then drawn where the content would have been painted. Only for whole device
// pixels per logical one, so that a move is a whole number of pixels. The
// picture is as large as the window and painted at the window's coordinates:
// Qt rounds a half pixel away from zero, so painting at other coordinates
// could place an image a pixel away from where painting the window does.
class ScrollPicture {
  public:
    explicit ScrollPicture(std::shared_ptr<ScrollHandle> handle) : handle_(std::move(handle)) {}

    // Whether the picture shows the content within `shown` (logical, whole
    // pixels) in a window of `device` pixels at this scale, cut by the same
    // mask.
    bool fits(const QRect& shown, QSize device, qreal scale, const QRectF& mask) const;
    // A new, blank picture for that place; it then needs painting whole.
    void reset(const QRect& shown, QSize device, qreal scale, const QRectF& mask);
    // Moves the kept pixels to the content's new offset; returns the part of
    // the picture that no longer holds anything (all of it when the move is
    // not a whole number of device pixels).
    QRegion move_to(QPointF offset);

    QImage& image() { return image_; }
    const QRect& shown() const { return shown_; }

    // Whether the box scrolled since the last call: a picture that did not is
    // let go by the window's trim, and made again by the next scroll.
    bool take_scrolled() { return std::exchange(scrolled_, false); }

    // What the picture over the moving layer shows under the content (all
    // that is painted before it), kept where `over` was last painted up to
    // the content within `region`, so that a frame that only scrolls the box
    // copies it back instead of painting it again.
    void keep_backdrop(const QImage& over, const QRegion& region);
    // Something changed there: the backdrop kept no longer holds.
    void forget_backdrop(const QRegion& region) {
        backdrop_kept_ -= region;
        ground_kept_ -= region;
    }
    bool backdrop_covers(const QRegion& area) const {
        return area.subtracted(backdrop_kept_).isEmpty();
    }
    // Copies the kept backdrop into `over` within `area`.
    void restore_backdrop(QImage& over, const QRect& area) const;

    // What the scene shows under the content (the picture under the layer,
    // the layer, and the backdrop over them), kept from `scene` within
    // `region` where the backdrop is kept: while none of it changes, a frame
    // that only scrolls the box composes the scene from it and the content
    // instead of from the pictures under and over the layer.
    void keep_ground(const QImage& scene, const QRegion& region);
    // Something under the content changed there (the layer moved).
    void forget_ground(const QRegion& region) { ground_kept_ -= region; }
    bool ground_covers(const QRegion& area) const {
        return area.subtracted(ground_kept_).isEmpty();
    }
    // Copies the kept ground into `scene` within `area`.
    void restore_ground(QImage& scene, const QRect& area) const;

  private:
    // Keeps the handle alive, so that its address names no other box.
    std::shared_ptr<ScrollHandle> handle_;
    QImage image_;
    QRect shown_;
    QRectF mask_;
    QPointF offset_;
    QImage backdrop_;
    QRegion backdrop_kept_;
    QImage ground_;
    QRegion ground_kept_;
    // A new picture counts as scrolled: it was made by a scroll.
    bool scrolled_ = true;
};

}  // namespace zm_ui::draw
