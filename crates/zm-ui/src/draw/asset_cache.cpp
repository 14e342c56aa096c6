#include "zm_ui/draw/asset_cache.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

namespace zm_ui::draw {

AssetCache::AssetCache(std::size_t capacity) : capacity_(capacity) {}

AssetCache::~AssetCache() = default;

void AssetCache::set_source(AssetSource source) {
    source_ = std::move(source);
    renderers_.clear();
    rasters_.clear();
    scaled_.clear();
    images_.clear();
}

QSvgRenderer* AssetCache::renderer(const std::string& path) {
    if (auto it = renderers_.find(path); it != renderers_.end()) return it->second.get();
    std::unique_ptr<QSvgRenderer> parsed;
    if (source_) {
        if (auto bytes = source_(path)) {
            parsed = std::make_unique<QSvgRenderer>(*bytes);
            if (!parsed->isValid()) parsed.reset();
        }
    }
    // A missing asset is remembered as null and draws nothing.
    return renderers_.emplace(path, std::move(parsed)).first->second.get();
}

const QImage* AssetCache::svg(std::string_view path, QSize device_size, const Hsla& colour) {
    if (device_size.isEmpty()) return nullptr;
    const QColor qc = colour.to_qcolor();
    Key key{std::string(path), device_size.width(), device_size.height(), qc.rgba()};
    ++tick_;
    if (auto it = rasters_.find(key); it != rasters_.end()) {
        it->second.used = tick_;
        return &it->second.image;
    }
    QSvgRenderer* svg = renderer(std::get<0>(key));
    if (!svg) return nullptr;
    QImage image(device_size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg->render(&p, QRectF(QPointF(0, 0), QSizeF(device_size)));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), qc);
    }
    while (!rasters_.empty() && rasters_.size() >= capacity_) {
        rasters_.erase(std::min_element(
            rasters_.begin(), rasters_.end(),
            [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
    }
    auto& slot = rasters_[std::move(key)];
    slot.image = std::move(image);
    slot.used = tick_;
    return &slot.image;
}

const QImage* AssetCache::image(std::string_view path) {
    ++tick_;
    auto it = images_.find(path);
    if (it == images_.end()) {
        // A missing or broken asset is remembered as a null image and draws nothing.
        it = images_.emplace(std::string(path), Raster{decode(path), 0}).first;
    }
    it->second.used = tick_;
    return it->second.image.isNull() ? nullptr : &it->second.image;
}

QImage AssetCache::decode(std::string_view path) const {
    if (!source_) return {};
    auto bytes = source_(path);
    return bytes ? drawable(read(*bytes, path)) : QImage();
}

void AssetCache::adopt(std::string_view path, QImage decoded) {
    if (decoded.isNull()) return;
    images_.insert_or_assign(std::string(path), Raster{std::move(decoded), ++tick_});
}

namespace {

// Erases the entries of `kept` not used after `mark`.
template <class Map>
void erase_unused_since(Map& kept, std::uint64_t mark) {
    std::erase_if(kept, [mark](const auto& kv) { return kv.second.used <= mark; });
}

// Erases the copies of `kept` not used after `mark`, but the last one drawn of
// each asset: making a large one again (the backdrop at two device pixels a
// point) costs a frame far more than a kept picture does, and a window shows
// an asset at one size at a time. Older sizes (the glow's last cycle) go.
template <class Map>
void erase_older_sizes(Map& kept, std::uint64_t mark) {
    // By copy of the path: the entries erased below own the keys.
    std::map<std::string, std::uint64_t, std::less<>> latest;
    for (const auto& [key, copy] : kept) {
        auto& last = latest[std::get<0>(key)];
        last = std::max(last, copy.used);
    }
    std::erase_if(kept, [&](const auto& kv) {
        return kv.second.used <= mark &&
               kv.second.used != latest.find(std::get<0>(kv.first))->second;
    });
}

template <class Map>
std::size_t bytes_of(const Map& kept) {
    std::size_t sum = 0;
    for (const auto& kv : kept) sum += static_cast<std::size_t>(kv.second.image.sizeInBytes());
    return sum;
}

}  // namespace

void AssetCache::drop_unused() {
    erase_older_sizes(rasters_, mark_);
    erase_older_sizes(scaled_, mark_);
    erase_unused_since(images_, mark_);
    mark_ = tick_;
}

void AssetCache::drop_all_but_latest() {
    erase_older_sizes(rasters_, tick_);
    erase_older_sizes(scaled_, tick_);
    images_.clear();
    mark_ = tick_;
}

std::size_t AssetCache::bytes() const {
    return bytes_of(rasters_) + bytes_of(scaled_) + bytes_of(images_);
}

QImage AssetCache::read(const QByteArray& bytes, std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        // Only the named format's reader: detecting the format from the bytes
        // would load every image-format plugin first.
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        const std::string format(path.substr(dot + 1));
        QImageReader reader(&buffer, format.c_str());
        reader.setAutoDetectImageFormat(false);
        QImage image;
        if (reader.read(&image)) return image;
    }
    // No extension, or one that does not name the format: the bytes decide.
    return QImage::fromData(bytes);
}

namespace {

// The smallest rectangle holding every pixel of a premultiplied picture that
// is not wholly transparent; empty when none is.
QRect painted_part(const QImage& image) {
    const auto row_clear = [&](int y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        return std::all_of(line, line + image.width(), [](QRgb p) { return qAlpha(p) == 0; });
    };
    int top = 0;
    int bottom = image.height() - 1;
    while (top <= bottom && row_clear(top)) ++top;
    if (top > bottom) return {};
    while (row_clear(bottom)) --bottom;
    int left = image.width();
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < left; ++x) {
            if (qAlpha(line[x]) != 0) {
                left = x;
                break;
            }
        }
        for (int x = image.width() - 1; x > right; --x) {
            if (qAlpha(line[x]) != 0) {
                right = x;
                break;
            }
        }
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

QImage AssetCache::drawable(const QImage& decoded) {
    return decoded.hasAlphaChannel() ? decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                     : decoded;
}

bool AssetCache::opaque(std::string_view path, QSize device_size) const {
    const auto it =
        scaled_.find(Key{std::string(path), device_size.width(), device_size.height(), 0});
    return it != scaled_.end() && it->second.opaque;
}

const QImage* AssetCache::image(std::string_view path, QSize device_size, QPoint* at) {
    if (device_size.isEmpty()) return nullptr;
    Key key{std::string(path), device_size.width(), device_size.height(), 0};
    ++tick_;
    if (auto it = scaled_.find(key); it != scaled_.end()) {
        it->second.used = tick_;
        if (at) *at = it->second.at;
        return it->second.image.isNull() ? nullptr : &it->second.image;
    }
    // A picture decoded already (adopted, or asked for whole) serves; else the
    // asset is decoded for this copy alone and let go once it is made.
    QImage decoded;
    if (const auto it = images_.find(path); it != images_.end()) {
        it->second.used = tick_;
        decoded = it->second.image;
    } else {
        decoded = decode(path);
    }
    // A missing or broken asset is remembered as a null copy and draws nothing.
    QImage scaled;
    if (decoded.size() == device_size) {
        scaled = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else if (!decoded.isNull()) {
        scaled = decoded.scaled(device_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    while (!scaled_.empty() && scaled_.size() >= capacity_) {
        scaled_.erase(std::min_element(
            scaled_.begin(), scaled_.end(),
            [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
    }
    auto& slot = scaled_[std::move(key)];
    slot.opaque = !decoded.isNull() && !decoded.hasAlphaChannel();
    slot.at = QPoint();
    if (!slot.opaque && !scaled.isNull()) {
        const QRect kept = painted_part(scaled);
        slot.at = kept.topLeft();
        // Nothing at all shows: nothing is kept, nothing is drawn.
        scaled = kept.isEmpty() ? QImage() : kept == scaled.rect() ? scaled : scaled.copy(kept);
    }
    slot.image = std::move(scaled);
    slot.used = tick_;
    if (at) *at = slot.at;
    return slot.image.isNull() ? nullptr : &slot.image;
}

}  // namespace zm_ui::draw
