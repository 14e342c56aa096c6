#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "draw/blit.h"
#include "draw/scroll_picture.h"
#include "draw/split_paint.h"
#include "zm_ui/draw/canvas.h"

// Frames split at the moving layer: the pictures under and over it, and the
// scrolling boxes' content kept within the picture over it.

namespace zm_ui::draw {

QRegion Canvas::paint_split(QRegion changed, QRegion content, const ScrollDamage& scrolled,
                            const QRegion& moving) {
    SplitPaint& split = *split_;
    const qreal scale = scene_.devicePixelRatio();
    if (!split.pictures_fit(scene_.size(), scale)) {
        split.make_pictures(scene_.size(), scale);
        changed = QRect(0, 0, width(), height());
        content = changed;
    }
    // A box painted wholly over the layer scrolls nothing under it.
    const QRegion under = changed + scrolled.rest;
    // Where the layer moves, the scene is composed from the picture over it:
    // where that was left stale, it is painted again.
    const QRegion over = changed + scrolled.rest + scrolled.over + (split.over_stale() & moving);
    // What lies under the content of a box kept as the scene showed it no
    // longer holds where anything under the content changed.
    for (auto& [handle, picture] : scroll_pictures_) picture->forget_ground(moving);
    // Boxes that only scrolled whose scene is composed from their kept ground.
    std::vector<std::pair<const ScrollBox*, QRegion>> grounded;
    // What changed apart from the layer is painted into both pictures first.
    for (const SplitPart part : {SplitPart::Under, SplitPart::Over}) {
        const QRegion& region = part == SplitPart::Under ? under : over;
        if (region.isEmpty()) continue;
        // Most of what changes lies over the layer: where the same backdrop
        // still covers all under it, the shared picture shows it already.
        if (part == SplitPart::Under && split.shares_under() && under_cover_holds(region)) continue;
        QPainter painter(part == SplitPart::Under ? &split.paintable_under() : &split.over());
        const auto clear = [&painter](const QRegion& area) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& r : area) painter.fillRect(r, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        };
        painter.setClipRegion(region);
        if (part == SplitPart::Under) {
            clear(region);
            under_cover_.reset();
            watch_under_cover_ = true;
            paint_part(painter, region, part);
            watch_under_cover_ = false;
            painter.end();
            // A backdrop over all of what lies under the layer: the picture
            // shows its pixels (kept for repainting anyway) and holds none.
            if (under_cover_ && region.contains(QRect(0, 0, width(), height()))) {
                split.share_under(*under_cover_);
            }
            under_cover_.reset();
            continue;
        }
        content_changed_ = content + scrolled.nested;
        // Where a box only scrolled, what lies under its content is copied
        // back from what was kept of it, and the walk starts at the box.
        QRegion all_scrolled = scrolled.rest + scrolled.over;
        std::vector<std::pair<const ScrollBox*, QRegion>> resumed;
        for (const auto& [handle, shown] : scrolled.over_boxes) {
            const auto kept = scroll_pictures_.find(handle);
            if (kept == scroll_pictures_.end()) continue;
            QRegion others = changed + scrolled.nested;
            for (const auto& [other, at] : scrolled.over_boxes) {
                if (other != handle) others += at;
            }
            others += scrolled.rest;
            kept->second->forget_backdrop(others);
            const auto box = std::find_if(scroll_boxes_.begin(), scroll_boxes_.end(),
                                          [h = handle](const ScrollBox& b) {
                                              return b.node->element->style.scroll.get() == h;
                                          });
            // Where anything else changed (a scrollbar drawn over the box),
            // the walk paints all.
            const QRegion only_scrolled = QRegion(shown) - others;
            if (box == scroll_boxes_.end() || box->parent >= 0 || only_scrolled.isEmpty() ||
                !kept->second->backdrop_covers(only_scrolled)) {
                continue;
            }
            resumed.emplace_back(&*box, only_scrolled);
        }
        // Backdrops of boxes that did not scroll.
        for (auto& [handle, picture] : scroll_pictures_) {
            const bool listed = std::any_of(scrolled.over_boxes.begin(), scrolled.over_boxes.end(),
                                            [h = handle](const auto& b) { return b.first == h; });
            if (!listed) picture->forget_backdrop(changed + all_scrolled);
        }
        // Where all under a box's content is kept as the scene showed it and
        // the layer did not move, the picture over the layer is left as it
        // was: the scene is composed from the ground and the content.
        std::erase_if(resumed, [&](const auto& box_area) {
            const auto& [box, area] = box_area;
            const ScrollPicture& picture =
                *scroll_pictures_.at(box->node->element->style.scroll.get());
            if (moving.intersects(area) || !picture.ground_covers(area)) return false;
            grounded.push_back(box_area);
            return true;
        });
        QRegion from_ground;
        for (const auto& [box, area] : grounded) from_ground += area;
        // The rest, and what was left stale where the scene is now composed
        // from the picture over the layer.
        QRegion whole_part = region - from_ground;
        for (const auto& [box, area] : resumed) whole_part -= area;
        painter.setClipRegion(whole_part);
        // Where a box only scrolled, its backdrop is copied back whole.
        clear(whole_part);
        paint_scroll_pictures_ = true;
        if (!whole_part.isEmpty()) paint_part(painter, whole_part, part);
        painter.end();
        for (const auto& [box, area] : resumed) paint_from_box(*box, area);
        paint_scroll_pictures_ = false;
        split.over_painted(whole_part);
        for (const auto& [box, area] : resumed) split.over_painted(area);
        // A box whose picture painting the rest let go is painted whole.
        std::erase_if(grounded, [&](const auto& box_area) {
            if (scroll_pictures_.contains(box_area.first->node->element->style.scroll.get())) {
                return false;
            }
            paint_from_box(*box_area.first, box_area.second);
            split.over_painted(box_area.second);
            return true;
        });
        for (const auto& [box, area] : grounded) split.over_left(area);
    }
    split.pictures_painted();

    QRegion damage = over;
    damage += moving;
    QRegion composed = damage;
    for (const auto& [box, area] : grounded) composed -= area;
    if (!composed.isEmpty()) {
        // What lies under the boxes' content is kept where the layer held
        // still (a moving layer would change it again by the next frame).
        const QRegion still = composed - moving;
        compose_scene(composed, &still);
    }
    for (const auto& [box, area] : grounded) paint_from_ground(*box, area);
    return damage;
}

void Canvas::paint_from_ground(const ScrollBox& box, const QRegion& area) {
    const ScrollPicture& picture = *scroll_pictures_.at(box.node->element->style.scroll.get());
    for (const QRect& r : area) picture.restore_ground(scene_, r);
    QPainter painter(&scene_);
    painter.setClipRegion(area);
    paint_scroll_pictures_ = true;
    const bool resumed = paint_resumed_at(painter, box, area);
    paint_scroll_pictures_ = false;
    painter.end();
    if (resumed) return;
    // The walk never reached the box: the scene is composed as elsewhere.
    paint_from_box(box, area);
    split_->over_painted(area);
    compose_scene(area, nullptr);
}

void Canvas::compose_scene(const QRegion& area, const QRegion* still) {
    QPainter painter(&scene_);
    painter.setClipRegion(area);
    // The picture under covers the scene's old pixels: painting the layer
    // over it draws what a whole frame would.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), split_->under());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paint_part(painter, area, SplitPart::Moving);
    painter.end();
    if (still) {
        for (auto& [handle, picture] : scroll_pictures_) picture->keep_ground(scene_, *still);
    }
    painter.begin(&scene_);
    painter.setClipRegion(area);
    painter.drawImage(QPointF(0, 0), split_->over());
}

bool Canvas::paint_resumed_at(QPainter& painter, const ScrollBox& box, const QRegion& area) {
    resume_box_ = box.node;
    resume_path_ = path_to(box.node);
    resumed_ = false;
    paint_part(painter, area, SplitPart::Over);
    resume_box_ = nullptr;
    resume_path_.clear();
    return resumed_;
}

std::size_t Canvas::split_picture_bytes() const {
    const qsizetype under = split_->shares_under() ? 0 : split_->under().sizeInBytes();
    return static_cast<std::size_t>(under + split_->over().sizeInBytes());
}

bool Canvas::under_cover_holds(const QRegion& region) {
    // The walk paints into a single pixel: only what it would paint matters.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    probe.setDevicePixelRatio(scene_.devicePixelRatio());
    QPainter painter(&probe);
    under_cover_.reset();
    watch_under_cover_ = true;
    paint_part(painter, region, SplitPart::Under);
    watch_under_cover_ = false;
    const bool holds =
        under_cover_ && under_cover_->cacheKey() == split_->shared_under_source().cacheKey();
    under_cover_.reset();
    return holds;
}

std::optional<QImage> Canvas::opaque_cover(PaintCx& cx, const LayoutNode& n) {
    const QPainter& p = cx.painter();
    if (p.opacity() < 1.0 || p.worldTransform().type() > QTransform::TxTranslate ||
        !paint_offset_.isNull()) {
        return std::nullopt;
    }
    const QRectF window(QPointF(0, 0), QSizeF(size()));
    const std::optional<QRectF> mask = cx.content_mask();
    if (mask && !mask->contains(window)) return std::nullopt;
    const qreal scale = scene_.devicePixelRatio();
    const QSize device(static_cast<int>(std::lround(n.bounds.width() * scale)),
                       static_cast<int>(std::lround(n.bounds.height() * scale)));
    const QPointF at = p.worldTransform().map(n.bounds.topLeft()) * scale;
    if (device != scene_.size() || std::lround(at.x()) != 0 || std::lround(at.y()) != 0) {
        return std::nullopt;
    }
    const QImage* image = resources_.assets.image(n.element->asset, device);
    if (image == nullptr || !resources_.assets.opaque(n.element->asset, device)) {
        return std::nullopt;
    }
    return *image;
}

void Canvas::paint_from_box(const ScrollBox& box, const QRegion& area) {
    SplitPaint& split = *split_;
    QPainter painter(&split.over());
    painter.setClipRegion(area);
    // Painting the rest of the frame may have let the box's picture go (its
    // offset came to a fraction of a pixel).
    const auto kept = scroll_pictures_.find(box.node->element->style.scroll.get());
    if (kept != scroll_pictures_.end()) {
        for (const QRect& r : area) kept->second->restore_backdrop(split.over(), r);
        if (paint_resumed_at(painter, box, area)) return;
    }
    // The walk never reached the box, or it has no picture: the area is
    // painted whole.
    painter.setClipRegion(area);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : area) painter.fillRect(r, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paint_part(painter, area, SplitPart::Over);
}

Canvas::Path Canvas::path_to(const LayoutNode* node) const {
    Path path;
    const auto seq_of = [this](const LayoutNode* n) {
        const auto it = paint_seq_.find(n);
        return it == paint_seq_.end() ? std::size_t(-1) : it->second;
    };
    const std::size_t target = seq_of(node);
    // The last tree, then the last child, that starts before the node.
    const LayoutNode* at = nullptr;
    for (const auto& tree : trees_) {
        if (seq_of(&tree) <= target) at = &tree;
    }
    while (at != nullptr && at != node) {
        path.push_back(at);
        const LayoutNode* next = nullptr;
        for (const auto& child : at->children) {
            if (seq_of(&child) > target) break;
            next = &child;
        }
        at = next;
    }
    return path;
}

void Canvas::paint_part(QPainter& painter, const QRegion& region, SplitPart part) {
    split_->begin(part);
    paint_clip_ = &region;
    paint_frame(painter, static_cast<float>(scene_.devicePixelRatio()));
    paint_clip_ = nullptr;
    split_->begin(SplitPart::Whole);
}

bool Canvas::paint_scroll_picture(PaintCx& cx, const LayoutNode& box) {
    const std::shared_ptr<ScrollHandle>& handle = box.element->style.scroll;
    const qreal scale = scene_.devicePixelRatio();
    const auto found = std::find_if(scroll_boxes_.begin(), scroll_boxes_.end(),
                                    [&](const ScrollBox& b) { return b.node == &box; });
    // The box's content paints within its mask (pushed for it by now).
    const std::optional<QRectF> mask = cx.content_mask();
    const QRectF cut = mask ? mask->intersected(QRectF(rect())) : QRectF();
    const QRect shown = cut.toAlignedRect();
    const auto seq = paint_seq_.find(&box);
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    const QPointF device_offset = handle->offset() * scale;
    // Kept only where moving pixels paints what painting does: content wholly
    // over the moving layer, cut on whole pixels, at a whole scale and offset
    // (shadows are placed on whole pixels before the offset moves them: a
    // fraction would draw them between pixels), with no fade to share and no
    // outer box scrolling it.
    const bool keeps = found != scroll_boxes_.end() && found->parent < 0 && !shown.isEmpty() &&
                       QRectF(shown) == cut && seq != paint_seq_.end() &&
                       split_->over_only(seq->second) && paint_offset_.isNull() &&
                       cx.painter().opacity() >= 1.0 && whole(scale) && whole(device_offset.x()) &&
                       whole(device_offset.y());
    auto kept = scroll_pictures_.find(handle.get());
    if (!keeps) {
        if (kept != scroll_pictures_.end()) scroll_pictures_.erase(kept);
        return false;
    }
    QRegion dirty;
    if (kept == scroll_pictures_.end()) {
        // A picture is started only by scrolling.
        const auto painted = painted_offsets_.find(handle.get());
        if (painted == painted_offsets_.end() || painted->second == handle->offset()) return false;
        kept =
            scroll_pictures_.emplace(handle.get(), std::make_unique<ScrollPicture>(handle)).first;
    }
    ScrollPicture& picture = *kept->second;
    if (!picture.fits(shown, scene_.size(), scale, *mask)) {
        picture.reset(shown, scene_.size(), scale, *mask);
        dirty = shown;
    } else {
        dirty = picture.move_to(handle->offset());
        dirty += content_changed_ & shown;
    }
    // The picture over the layer holds all that lies under the content here.
    if (resume_box_ == nullptr && paint_clip_) picture.keep_backdrop(split_->over(), *paint_clip_);
    if (!dirty.isEmpty()) {
        QPainter painter(&picture.image());
        painter.setClipRegion(dirty);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : dirty) painter.fillRect(r, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        PaintCx content(painter, static_cast<float>(scale), resources_, this);
        content.set_base_clip(dirty);
        content.push_content_mask(*mask);
        const QPointF offset = handle->offset();
        content.push_offset(offset);
        const QRegion* outer_clip = std::exchange(paint_clip_, &dirty);
        paint_offset_ += offset;
        for (const auto& child : box.children) paint_node(content, child);
        paint_offset_ -= offset;
        paint_clip_ = outer_clip;
    }
    blit_within_clip(cx.painter(), QPoint(0, 0), picture.image());
    return true;
}

}  // namespace zm_ui::draw
