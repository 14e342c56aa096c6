#include <QPainter>
#include <cmath>
#include <utility>

#include "draw/split_paint.h"
#include "zm_ui/draw/canvas.h"

// Frames split at the moving layer: the pictures under and over it.

namespace zm_ui::draw {

QRegion Canvas::paint_split(QRegion rest, const QRegion& moving) {
    SplitPaint& split = *split_;
    const qreal scale = scene_.devicePixelRatio();
    if (!split.pictures_fit(scene_.size(), scale)) {
        split.make_pictures(scene_.size(), scale);
        rest = QRect(0, 0, width(), height());
    }
    // What changed apart from the layer is painted into both pictures first.
    for (const SplitPart part : {SplitPart::Under, SplitPart::Over}) {
        if (rest.isEmpty()) break;
        QPainter painter(part == SplitPart::Under ? &split.under() : &split.over());
        painter.setClipRegion(rest);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : rest) painter.fillRect(r, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paint_part(painter, rest, part);
    }
    split.pictures_painted();

    QRegion damage = std::move(rest);
    damage += moving;
    if (damage.isEmpty()) return damage;
    QPainter painter(&scene_);
    painter.setClipRegion(damage);
    // The picture under covers the scene's old pixels: painting the layer
    // over it draws what a whole frame would.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), split.under());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paint_part(painter, damage, SplitPart::Moving);
    painter.setClipRegion(damage);
    painter.drawImage(QPointF(0, 0), split.over());
    return damage;
}

void Canvas::paint_part(QPainter& painter, const QRegion& region, SplitPart part) {
    split_->begin(part);
    paint_clip_ = &region;
    paint_frame(painter, static_cast<float>(scene_.devicePixelRatio()));
    paint_clip_ = nullptr;
    split_->begin(SplitPart::Whole);
}

}  // namespace zm_ui::draw
