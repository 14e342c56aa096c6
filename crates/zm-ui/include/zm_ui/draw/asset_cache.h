#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "zm_ui/draw/primitives.h"

class QSvgRenderer;

namespace zm_ui::draw {

// Bytes of an embedded asset by its path ("icons/x.svg"), or none.
using AssetSource = std::function<std::optional<QByteArray>(std::string_view path)>;

// Assets as the painter draws them: SVG icons parsed once and rasterised per
// size and colour (the shape's coverage filled with the colour), and raster
// images scaled to the sizes they are drawn at. A raster image drawn at a
// size is decoded, scaled and let go: only the scaled copy stays, since a
// frame copies nothing else. The owner drops what a while went by without
// (drop_unused), all but the size each asset was last drawn at.
class AssetCache {
  public:
    explicit AssetCache(std::size_t capacity = 128);
    ~AssetCache();

    void set_source(AssetSource source);
    // The icon at `device_size` pixels in `colour`; null when the asset is
    // missing or not a valid SVG.
    const QImage* svg(std::string_view path, QSize device_size, const Hsla& colour);
    // The decoded image, kept until a drop_unused finds it unused; null when
    // the asset is missing or cannot be decoded.
    const QImage* image(std::string_view path);
    // The decoded image smoothly scaled to `device_size` once, so that drawing
    // it is a plain copy of the pixels a frame needs. Wholly transparent
    // margins are not kept (a glow fades out well inside its square): the
    // picture holds the scaled pixels from `*at` on.
    const QImage* image(std::string_view path, QSize device_size, QPoint* at = nullptr);
    // Whether the picture image(path, device_size) made has no transparent
    // pixel (its asset has no alpha channel).
    bool opaque(std::string_view path, QSize device_size) const;
    // Takes a picture made by read() and drawable() elsewhere, so that `path`
    // is not decoded again; a null picture is ignored.
    void adopt(std::string_view path, QImage decoded);

    // Drops the pictures neither drawn nor asked for since the last call,
    // but the last size drawn of each asset.
    void drop_unused();
    // Drops every picture but the last size drawn of each asset; the parsed
    // icons stay.
    void drop_all_but_latest();
    // Bytes of the pictures kept (the decoded, scaled and rasterised ones).
    std::size_t bytes() const;

    // The bytes of the asset at `path` as decoded. The path's extension names
    // the format, which spares loading every image-format plugin to probe the
    // bytes; a wrong extension still decodes. Safe on any thread.
    static QImage read(const QByteArray& bytes, std::string_view path);
    // A decoded picture as the cache keeps it: premultiplied when it has alpha,
    // as smooth scaling needs it, so that each size scaled from it skips that
    // conversion. Safe on any thread.
    static QImage drawable(const QImage& decoded);

  private:
    using Key = std::tuple<std::string, int, int, QRgb>;
    struct Raster {
        QImage image;
        std::uint64_t used = 0;
        bool opaque = false;
        // Where the image lies within the size asked for (scaled copies).
        QPoint at{};
    };
    QSvgRenderer* renderer(const std::string& path);
    // The asset decoded as drawable() makes it; null when missing or broken.
    QImage decode(std::string_view path) const;

    AssetSource source_;
    std::size_t capacity_;
    std::map<std::string, std::unique_ptr<QSvgRenderer>, std::less<>> renderers_;
    std::map<Key, Raster> rasters_;
    std::map<Key, Raster> scaled_;
    // Decoded images asked for whole or adopted.
    std::map<std::string, Raster, std::less<>> images_;
    std::uint64_t tick_ = 0;
    // The tick at the last drop_unused.
    std::uint64_t mark_ = 0;
};

}  // namespace zm_ui::draw
