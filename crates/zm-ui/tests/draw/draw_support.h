#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/paint_cx.h"
#include "zm_ui/draw/time.h"
#include "zm_ui/draw/view.h"

namespace zm_ui::draw::testing {

// Makes the interface family resolve to the system's Manrope (fonts-manrope),
// loaded once into the application's font database.
void load_test_fonts();

// The pixel at logical coordinates of an image with a device pixel ratio.
QColor pixel_at(const QImage& image, QPointF logical);

// Each channel (alpha included) within `tolerance` of the expected colour.
::testing::AssertionResult colour_near(const QColor& actual, const QColor& expected,
                                       int tolerance = 2);

// The largest difference of any channel (alpha included) between two images
// of one size.
int largest_difference(const QImage& a, const QImage& b);

// Paints into a fresh image of `logical` size at `scale` over `background`.
QImage paint_image(QSize logical, float scale, const std::function<void(PaintCx&)>& paint,
                   QColor background = Qt::black);

// Saves an image as a test artefact; returns the file's path.
std::string save_artifact(const QImage& image, std::string_view name);

// A view whose render is a function.
class FnView : public View {
  public:
    explicit FnView(std::function<Element(Canvas&)> fn) : fn_(std::move(fn)) {}
    Element render(Canvas& window) override { return fn_(window); }
    void set(std::function<Element(Canvas&)> fn) {
        fn_ = std::move(fn);
        notify();
    }

  private:
    std::function<Element(Canvas&)> fn_;
};

// A shown canvas on a virtual clock with its layers.
struct CanvasFixture {
    CanvasFixture(QSize size = {400, 300});
    ~CanvasFixture();

    // Lets queued frames run.
    void settle();
    // Moves the pointer onto a point, coming from elsewhere (QTest skips a
    // move to where the pointer already is).
    void hover(QPoint point);
    QPoint centre_of(std::string_view id) const;

    VirtualTime time;
    std::unique_ptr<Canvas> canvas;
};

}  // namespace zm_ui::draw::testing
