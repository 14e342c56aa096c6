/*
 * Turns the bytes of a fetched picture into frames already fitted to the size they are shown at.
 * decode_image picks the path: a GIF is tried as an animation first and otherwise read as a still,
 * an SVG is rasterised, and other formats go straight to the still path. Each path bounds the
 * size, converts to RGBA for fit_image and returns a Decoded whose null image means failure. The
 * input is wrapped without a copy, so the caller's string must stay unchanged until the call
 * returns.
 */
#include "images/decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

namespace zm_ui::images {

// Both the sides and the area are bounded: 10000x5000 passes the side check but its 50 million
// pixels exceed kMaxPixels. Negative sides count as zero, and the product is taken in 64 bits so
// it cannot overflow.
bool within_limits(QSize size) {
    if (size.width() > kMaxSide || size.height() > kMaxSide) return false;
    return static_cast<std::uint64_t>(std::max(0, size.width())) *
               static_cast<std::uint64_t>(std::max(0, size.height())) <=
           kMaxPixels;
}

QSize svg_raster_size(QSizeF natural) {
    double w = natural.width() * 2.0;
    double h = natural.height() * 2.0;
    // The negated comparisons also catch NaN, which would pass a plain "<= 0" test.
    if (!(w > 0.0) || !(h > 0.0)) return {};
    // A natural 3000x1000 doubles to 6000x2000, shrinks by 4096/6000 and ends as 4096x1365. The
    // 1.0 in the list stops small pictures from being enlarged beyond the doubling.
    const double shrink = std::min({1.0, kMaxSvgRaster / w, kMaxSvgRaster / h});
    w *= shrink;
    h *= shrink;
    // The lower bound of 1 keeps very thin pictures: 10000x1 shrinks to a height of about 0.41,
    // which rounds to 0 and is raised to 1.
    return {static_cast<int>(std::clamp<std::uint32_t>(round_u32(w), 1, kMaxSvgRaster)),
            static_cast<int>(std::clamp<std::uint32_t>(round_u32(h), 1, kMaxSvgRaster))};
}

QSize svg_natural_size(QSize raster) {
    return {static_cast<int>(std::max<std::uint32_t>(1, round_u32(raster.width() * 0.5))),
            static_cast<int>(std::max<std::uint32_t>(1, round_u32(raster.height() * 0.5)))};
}

namespace {

bool local_reference(QStringView value) {
    const auto v = value.trimmed();
    return v.isEmpty() || v.startsWith(u'#') || v.startsWith(u"data:", Qt::CaseInsensitive);
}

// Every url(...) in a style text points inside the document.
bool local_urls(QStringView text) {
    qsizetype at = 0;
    while ((at = text.indexOf(u"url(", at, Qt::CaseInsensitive)) >= 0) {
        // Moves past the match, so the next search cannot find the same "url(" again.
        at += 4;
        auto rest = text.mid(at).trimmed();
        if (rest.startsWith(u'"') || rest.startsWith(u'\'')) rest = rest.mid(1);
        if (!rest.startsWith(u'#') && !rest.startsWith(u"data:", Qt::CaseInsensitive)) return false;
    }
    return !text.contains(u"@import", Qt::CaseInsensitive);
}

}  // namespace

bool svg_is_self_contained(const std::string& bytes) {
    QXmlStreamReader xml(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                for (const auto& e : xml.entityDeclarations())
                    if (!e.systemId().isEmpty() || !e.publicId().isEmpty()) return false;
                if (!xml.dtdSystemId().isEmpty()) return false;
                break;
            case QXmlStreamReader::StartElement:
                for (const auto& a : xml.attributes()) {
                    // name() leaves out the namespace prefix, so xlink:href is checked as well as
                    // plain href.
                    if (a.name() == u"href" && !local_reference(a.value())) return false;
                    // Applies to every attribute, because url(...) can stand in fill, filter or
                    // mask as well as in style.
                    if (!local_urls(a.value())) return false;
                }
                break;
            case QXmlStreamReader::Characters:
                // This covers the content of style elements, but also ordinary text: a caption
                // containing "@import" refuses the document too.
                if (!local_urls(xml.text())) return false;
                break;
            default:
                break;
        }
    }
    // Parsing stops at the first error, so the rest of a malformed document was not examined and
    // it is refused.
    return !xml.hasError();
}

std::chrono::milliseconds frame_delay(int ms) {
    return std::chrono::milliseconds(ms < 11 ? 100 : ms);
}

namespace {

QImage to_rgba(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGBA8888);
}

// A reader over the bytes that refuses an oversized picture from its header.
struct Reader {
    explicit Reader(const std::string& bytes)
        : data(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))) {
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setDecideFormatFromContent(true);
        // Backstop for formats whose header tells no size: 40 MP of RGBA.
        reader.setAllocationLimit(static_cast<int>(kMaxPixels * 4 / (1024 * 1024)) + 1);
    }
    bool size_allowed() {
        const QSize size = reader.size();
        return !size.isValid() || within_limits(size);
    }
    // Members are destroyed in reverse order, so the reader goes before the buffer it reads from.
    QByteArray data;
    QBuffer buffer;
    QImageReader reader;
};

Decoded decode_still(const std::string& bytes, ImageFit fit) {
    Reader r(bytes);
    if (!r.size_allowed()) return {};
    QImage image;
    if (!r.reader.read(&image) || image.width() == 0 || image.height() == 0) return {};
    // Repeats the check on the decoded picture, since size_allowed also passes a header that tells
    // no size.
    if (!within_limits(image.size())) return {};
    return {image.size(), still_image(fit_image(to_rgba(image), fit))};
}

// Gives nullopt when fewer than two frames remain, which sends decode_image on to the still path.
std::optional<Decoded> decode_animation(const std::string& bytes, ImageFit fit) {
    Reader r(bytes);
    if (!r.reader.supportsAnimation() || !r.size_allowed()) return std::nullopt;
    auto out = std::make_shared<RenderImage>();
    std::uint64_t left = kAnimationPixels;
    QSize last;
    while (out->frames.size() < kMaxFrames) {
        QImage frame;
        if (!r.reader.read(&frame) || !within_limits(frame.size())) break;
        // The reader tells a frame's delay once the frame is read.
        const auto delay = frame_delay(r.reader.nextImageDelay());
        QImage fitted = fit_image(to_rgba(frame), fit);
        const auto pixels = static_cast<std::uint64_t>(fitted.width()) *
                            static_cast<std::uint64_t>(fitted.height());
        // The budget counts fitted pixels. At 400x400 a frame takes 160,000, so 50 frames use up
        // the 8,000,000 and a 51st cuts the list to one, which the check after the loop turns into
        // a still.
        if (!out->frames.empty() && pixels > left) {
            out->frames.resize(1);
            break;
        }
        // The first frame may exceed the whole budget; taking the smaller value keeps the unsigned
        // count from wrapping.
        left -= std::min(left, pixels);
        last = frame.size();
        out->frames.push_back({fitted.convertToFormat(QImage::Format_ARGB32), delay});
        // A count of 0 means the reader does not know it; the loop then runs until a read fails or
        // a limit is met.
        if (r.reader.imageCount() > 0 &&
            static_cast<std::size_t>(r.reader.imageCount()) <= out->frames.size())
            break;
    }
    if (out->frames.size() <= 1 || last.width() == 0 || last.height() == 0) return std::nullopt;
    return Decoded{last, out};
}

Decoded decode_svg(const std::string& bytes, ImageFit fit) {
    if (!svg_is_self_contained(bytes)) return {};
    QSvgRenderer renderer(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!renderer.isValid()) return {};
    const QSize raster = svg_raster_size(QSizeF(renderer.defaultSize()));
    if (raster.isEmpty()) return {};
    QImage canvas(raster, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is read.
        QPainter p(&canvas);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(raster)));
    }
    // The natural size comes from the raster, so a shrunk SVG reports a smaller one: 4096x1365
    // gives 2048x683.
    return {svg_natural_size(raster), still_image(fit_image(to_rgba(canvas), fit))};
}

}  // namespace

Decoded decode_image(const std::string& bytes, zm_core::ImageFormat format, ImageFit fit) {
    if (format == zm_core::ImageFormat::Gif) {
        if (auto animated = decode_animation(bytes, fit)) return std::move(*animated);
    }
    if (format == zm_core::ImageFormat::Svg) return decode_svg(bytes, fit);
    return decode_still(bytes, fit);
}

}  // namespace zm_ui::images
