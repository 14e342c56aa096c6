#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zm_ui/draw/asset_cache.h"
#include "zm_ui/draw/layer_cache.h"
#include "zm_ui/draw/primitives.h"
#include "zm_ui/draw/shadow_cache.h"
#include "zm_ui/draw/text.h"

namespace zm_ui::draw {

class Canvas;

// What painting keeps between frames.
struct PaintResources {
    ShadowCache shadows;
    LayerCache layers;
    AssetCache assets;
    TextSystem text;

    // Drops the pictures no frame used since the last call.
    void drop_unused() {
        shadows.drop_unused();
        layers.drop_unused();
        assets.drop_unused();
    }
};

// The painting side of the window during one frame: quads, shadows, content
// masks, icons and text, in logical pixels.
class PaintCx {
  public:
    PaintCx(QPainter& painter, float scale, PaintResources& resources, Canvas* window);

    QPainter& painter() { return *painter_; }
    float scale_factor() const { return scale_; }
    // The window being painted (none for a detached painter).
    Canvas* window() { return window_; }
    TextSystem& text() { return resources_->text; }

    void paint_quad(const Quad& quad);
    // A box's border alone, kept as a picture the way a fill is (paint_kept).
    void paint_border(const QRectF& bounds, const Corners& radii, float width, const Hsla& colour);
    // Shadows in painting order (the engine's order: the last one on top).
    void paint_shadows(const QRectF& bounds, const Corners& radii,
                       std::span<const BoxShadow> shadows);
    void paint_svg(std::string_view asset, const QRectF& bounds, const Hsla& colour);
    void paint_image(const QImage& image, const QRectF& bounds);
    // An embedded raster image stretched over the bounds; nothing when missing.
    void paint_asset_image(std::string_view asset, const QRectF& bounds);
    void paint_line(const ShapedLine& line, QPointF top_left, float line_height);
    // Paints what `paint` draws within `extent`, whose pixels depend only on
    // `key` and the extent's size, as one picture: faded as a whole, as CSS
    // fades an element. The second time the same is painted at the same place
    // within a device pixel, the picture is kept, and later paints copy it.
    // Painted directly under a transform beyond a move.
    void paint_kept(std::string_view key, const QRectF& extent,
                    const std::function<void(PaintCx&)>& paint);

    // Limits all painting to `region` (a partial repaint); masks narrow it.
    void set_base_clip(const QRegion& region);
    // Clips what follows to `mask` intersected with the current mask.
    void push_content_mask(const QRectF& mask);
    void pop_content_mask();
    std::optional<QRectF> content_mask() const;
    // Moves what follows by `offset` (a scrolled box's content) until the
    // matching pop; masks and the base clip stay where they are on screen.
    void push_offset(QPointF offset);
    void pop_offset();

  private:
    void apply_mask();

    QPainter* painter_;
    float scale_;
    PaintResources* resources_;
    Canvas* window_;
    // In window coordinates: a mask keeps its place when the content moves.
    std::vector<QRectF> masks_;
    std::vector<QPointF> offsets_;
    std::optional<QRegion> base_clip_;
};

}  // namespace zm_ui::draw
