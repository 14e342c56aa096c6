/*
 * Gives drawing tests their fonts, offscreen painting, pixel comparison and a live canvas steered
 * by the pointer. paint_image draws without a window, and its result can be read with pixel_at,
 * colour_near or largest_difference. CanvasFixture shows a real canvas on a virtual clock; its
 * pointer moves end in settle, so queued events have had their turn before a test looks at the
 * outcome.
 */
#include "draw_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zm_ui::draw::testing {

void load_test_fonts() {
    // The initialiser of a local static runs once, so later calls register nothing again. Fonts
    // belong to the application, which must exist by the first call.
    static const bool loaded = [] {
        const QDir dir("/usr/share/fonts/truetype/manrope");
        for (const QString& name : dir.entryList({"Manrope-*.ttf"})) {
            QFontDatabase::addApplicationFont(dir.filePath(name));
        }
        QFont::insertSubstitution("Onest", "Manrope");
        return true;
    }();
    (void)loaded;
}

QColor pixel_at(const QImage& image, QPointF logical) {
    const qreal dpr = image.devicePixelRatio();
    // Floor picks the device pixel containing the point: 10.5 at a ratio of 1.5 is 15.75, so
    // column 15. A bare cast would turn -0.5 into 0 and read an edge pixel for a point outside.
    const QPoint p(static_cast<int>(std::floor(logical.x() * dpr)),
                   static_cast<int>(std::floor(logical.y() * dpr)));
    return image.pixelColor(p);
}

int largest_difference(const QImage& a, const QImage& b) {
    // One unpremultiplied 32-bit format lets the rows be read as QRgb and keeps alpha out of the
    // colour channels.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // Pictures of different sizes differ as much as pictures can.
    if (x.size() != y.size()) return 256;
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            most = std::max({most, std::abs(qRed(p[col]) - qRed(q[col])),
                             std::abs(qGreen(p[col]) - qGreen(q[col])),
                             std::abs(qBlue(p[col]) - qBlue(q[col])),
                             std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
        }
    }
    return most;
}

::testing::AssertionResult colour_near(const QColor& actual, const QColor& expected,
                                       int tolerance) {
    const bool ok = std::abs(actual.red() - expected.red()) <= tolerance &&
                    std::abs(actual.green() - expected.green()) <= tolerance &&
                    std::abs(actual.blue() - expected.blue()) <= tolerance &&
                    std::abs(actual.alpha() - expected.alpha()) <= tolerance;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got rgba(" << actual.red() << "," << actual.green() << "," << actual.blue() << ","
           << actual.alpha() << ") want rgba(" << expected.red() << "," << expected.green() << ","
           << expected.blue() << "," << expected.alpha() << ")";
}

QImage paint_image(QSize logical, float scale, const std::function<void(PaintCx&)>& paint,
                   QColor background) {
    QImage image(logical * scale, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that painting uses logical units: 200 × 100 at 1.5 is drawn
    // on 300 × 150 pixels. The fill is needed because a new QImage holds uninitialised pixels.
    image.setDevicePixelRatio(scale);
    image.fill(background);
    PaintResources resources;
    {
        // The painter ends with this block, before the image is returned, and resources outlives
        // both it and cx.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        PaintCx cx(painter, scale, resources, nullptr);
        paint(cx);
    }
    return image;
}

std::string save_artifact(const QImage& image, std::string_view name) {
    QDir().mkpath(ZM_UI_DRAW_ARTIFACTS);
    const QString path = QString(ZM_UI_DRAW_ARTIFACTS) + "/" +
                         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    image.save(path);
    return path.toStdString();
}

// The struct declares time before canvas, so the clock exists when the canvas is built on it and
// is destroyed after it.
CanvasFixture::CanvasFixture(QSize size) : canvas(std::make_unique<Canvas>(time)) {
    load_test_fonts();
    canvas->resize(size);
    canvas->show();
    // The pointer starts in the bottom-right corner, wherever earlier tests left it.
    hover(QPoint(size.width() - 1, size.height() - 1));
}

CanvasFixture::~CanvasFixture() = default;

void CanvasFixture::settle() {
    // Handling one event may queue another, hence several passes; the fixed count ends even if
    // frames keep queueing more. Virtual time does not move here.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

void CanvasFixture::hover(QPoint point) {
    // The neighbour is one pixel to the left, or to the right at x = 0, where left would leave the
    // canvas.
    QTest::mouseMove(canvas.get(), point + QPoint(point.x() > 0 ? -1 : 1, 0));
    QTest::mouseMove(canvas.get(), point);
    settle();
}

QPoint CanvasFixture::centre_of(std::string_view id) const {
    const auto bounds = canvas->bounds_of(id);
    EXPECT_TRUE(bounds.has_value()) << "no element " << id;
    // An unknown id fails the test but lets it run on with the point (0, 0).
    return bounds ? bounds->center().toPoint() : QPoint();
}

}  // namespace zm_ui::draw::testing
