/*
 * Checks how pictures are fitted to a requested size and how encoded bytes become frames. The
 * first tests call the fitting and sizing helpers directly with small numbers on either side of
 * each limit. The later ones pass whole PNG, GIF and SVG documents through decode_image, which
 * reports refusal as a null image. A result carries both the natural size of the picture and the
 * frames already fitted, and the two sizes are checked separately.
 */
#include <gtest/gtest.h>

#include "image_bytes.h"
#include "images/decode.h"
#include "zm_ui/images/image.h"

namespace zm_ui::images {
namespace {

using namespace testing;
using zm_core::ImageFormat;

// Reads from the first frame. The image is dereferenced without a check, so callers assert that it
// is not null beforehand.
QColor argb_pixel(const SharedImage& image, int x, int y) {
    return image->frames.at(0).image.pixelColor(x, y);
}

TEST(ImageFit, SizesAndCutsFollowTheFit) {
    // Red, blue, green bands: the centred cut of each case holds only blue.
    const QImage wide = bands(800, 400, {{200, Qt::red}, {600, Qt::blue}, {800, Qt::green}});
    // The blue band is 200 wide, from 50 to 250, which is exactly the centred 200 × 200 square of
    // this picture. A cut off centre would bring in red or green.
    const QImage photo = bands(300, 200, {{50, Qt::red}, {250, Qt::blue}, {300, Qt::green}});
    struct Case {
        const QImage* src;
        ImageFit fit;
        QSize size;
        bool all_blue;
    } cases[] = {
        {&wide, ImageFit::cover(200, 200), {200, 200}, true},
        {&wide, ImageFit::contain(400, 400), {400, 200}, false},
        {&wide, ImageFit::contain(2000, 2000), {800, 400}, false},
        {&photo, ImageFit::square(64), {64, 64}, true},
        {&photo, ImageFit::cover(0, 0), {1, 1}, true},
    };
    // Cover and square fill the requested box by cutting; contain keeps the proportions and cuts
    // nothing, so 800 × 400 in 400 × 400 becomes 400 × 200. Contain does not enlarge, and a
    // request of 0 × 0 still yields one pixel.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fit.a);
        const QImage out = fit_image(*c.src, c.fit);
        EXPECT_EQ(out.size(), c.size);
        if (!c.all_blue) continue;
        // The first and last columns are where a wrong cut would show; the small tolerance allows
        // for blending during scaling.
        for (int x : {0, out.width() / 2, out.width() - 1}) {
            const QColor p = out.pixelColor(x, out.height() / 2);
            EXPECT_LE(p.red(), 3) << x;
            EXPECT_GE(p.blue(), 252) << x;
        }
    }
}

// A square is described by one side, so two that differ in the unused second value must compare
// equal, or the same picture would count as two. For cover the second value matters, and so does
// the kind when the numbers agree.
TEST(ImageFit, SquareKeysIgnoreTheSecondParameter) {
    EXPECT_EQ((ImageFit{ImageFit::Kind::Square, 64, 1}), (ImageFit{ImageFit::Kind::Square, 64, 9}));
    EXPECT_NE(ImageFit::cover(64, 1), ImageFit::cover(64, 9));
    EXPECT_NE(ImageFit::cover(64, 64), ImageFit::contain(64, 64));
}

TEST(ImageDecode, RoundingAndDelaysAndSvgSizes) {
    // Halves round up, negative values become 0 and values too large stop at the maximum of 32
    // bits.
    EXPECT_EQ(round_u32(2.5), 3u);
    EXPECT_EQ(round_u32(-4.0), 0u);
    EXPECT_EQ(round_u32(1e12), 4294967295u);
    // Delays of 10 ms or less, negative ones included, become 100 ms; 11 ms is the first kept as
    // given.
    for (auto [in, out] : {std::pair{0, 100}, {10, 100}, {-1, 100}, {11, 11}, {500, 500}})
        EXPECT_EQ(frame_delay(in).count(), out) << in;
    // The natural size is half the raster, rounded: 101 / 2 = 50.5 gives 51. The raster is twice
    // the document's size, then scaled down so that its longer side is at most 4096: 100 × 100000
    // doubles to 200 × 200000, and 200 × 4096 / 200000 = 4.096 gives 4.
    EXPECT_EQ(svg_natural_size({101, 50}), QSize(51, 25));
    EXPECT_EQ(svg_raster_size({50.5, 25}), QSize(101, 50));
    EXPECT_EQ(svg_raster_size({10000, 5000}), QSize(4096, 2048));
    EXPECT_EQ(svg_raster_size({100, 100000}), QSize(4, 4096));
    EXPECT_TRUE(svg_raster_size({0, 5}).isEmpty());
}

TEST(ImageDecode, OversizedHeadersFailBeforeDecoding) {
    // The cases break different limits: 16385 × 1 is small in area but one pixel too long, while
    // 8000 × 6000 has acceptable sides but 48 million pixels.
    for (auto [w, h] : {std::pair{100000u, 100000u}, {16385u, 1u}, {8000u, 6000u}}) {
        const auto d =
            decode_image(png_declaring(w, h), ImageFormat::Png, ImageFit::contain(64, 64));
        EXPECT_EQ(d.image, nullptr) << w << "x" << h;
    }
    // 16384 × 2000 is about 32.8 million pixels, and its long side is exactly at the limit; 16384
    // × 2442 is 40,009,728, just past the limit on area.
    EXPECT_TRUE(within_limits({16384, 2000}));
    EXPECT_FALSE(within_limits({16384, 2442}));  // over 40 MP
    // The content decides the format, not the code the server gave.
    const auto ok = decode_image(png_bytes(bands(30, 20, {{30, Qt::red}})), ImageFormat::Jpeg,
                                 ImageFit::contain(64, 64));
    ASSERT_NE(ok.image, nullptr);
    EXPECT_EQ(ok.natural, QSize(30, 20));
    EXPECT_EQ(ok.image->frames.size(), 1u);
    EXPECT_EQ(ok.image->frames[0].image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(argb_pixel(ok.image, 5, 5), QColor(Qt::red));
    EXPECT_EQ(decode_image("not a picture", ImageFormat::Png, ImageFit::square(8)).image, nullptr);
}

// GIF stores delays in hundredths of a second, so 0, 1 and 2 mean 0, 10 and 20 ms; the first two
// are raised to 100 and the third is kept. The square fit enlarges the 1 × 1 source to 4 × 4,
// while the natural size stays 1 × 1.
TEST(ImageDecode, GifAnimationsKeepDelaysWithinTheirBudget) {
    const auto anim = decode_image(gif_bytes({0, 1, 2}), ImageFormat::Gif, ImageFit::square(4));
    ASSERT_NE(anim.image, nullptr);
    ASSERT_EQ(anim.image->frames.size(), 3u);
    EXPECT_EQ(anim.image->frames[0].delay.count(), 100);
    EXPECT_EQ(anim.image->frames[1].delay.count(), 100);
    EXPECT_EQ(anim.image->frames[2].delay.count(), 20);
    EXPECT_EQ(anim.natural, QSize(1, 1));
    EXPECT_EQ(anim.image->size(), QSize(4, 4));

    const auto single = decode_image(gif_bytes({5}), ImageFormat::Gif, ImageFit::square(4));
    ASSERT_NE(single.image, nullptr);
    EXPECT_EQ(single.image->frames.size(), 1u);
    // A lone frame has nothing to follow it, so its stored 50 ms is reported as 0.
    EXPECT_EQ(single.image->frames[0].delay.count(), 0);

    // 4 MP per fitted frame: the third would pass the 8 MP budget.
    const auto big = decode_image(gif_bytes({5, 5, 5}), ImageFormat::Gif, ImageFit::square(2000));
    ASSERT_NE(big.image, nullptr);
    // Going over the budget leaves a still picture of one frame, not an animation cut short after
    // the two that would fit.
    EXPECT_EQ(big.image->frames.size(), 1u);
}

TEST(ImageDecode, SvgRastersAtTwiceItsSizeAndStaysSelfContained) {
    const std::string svg = R"x(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)x"
                            R"x(<rect width="20" height="10" fill="#00ff00"/></svg>)x";
    // The 20 × 10 document is drawn at 40 × 20, and contain leaves it there because the box is
    // larger.
    const auto d = decode_image(svg, ImageFormat::Svg, ImageFit::contain(100, 100));
    ASSERT_NE(d.image, nullptr);
    EXPECT_EQ(d.natural, QSize(20, 10));
    EXPECT_EQ(d.image->size(), QSize(40, 20));
    EXPECT_EQ(argb_pixel(d.image, 20, 10), QColor(Qt::green));

    const char* outside[] = {
        R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"><image xlink:href="/etc/hosts.png" width="5" height="5"/></svg>)x",
        R"x(<svg xmlns="http://www.w3.org/2000/svg"><image href="https://x.test/a.png"/></svg>)x",
        R"x(<svg xmlns="http://www.w3.org/2000/svg"><rect style="fill:url('file:///a')"/></svg>)x",
        R"x(<svg xmlns="http://www.w3.org/2000/svg"><style>@import "x.css";</style></svg>)x",
        R"x(<!DOCTYPE svg [<!ENTITY e SYSTEM "file:///etc/passwd">]><svg xmlns="http://www.w3.org/2000/svg"><text>&e;</text></svg>)x",
    };
    // Each document refers to something beyond itself: a path, a web address, a file URL in a
    // style, an imported sheet or an external entity. The check must reject it, and decoding must
    // then give no image at all instead of a picture without that part.
    for (const char* doc : outside) {
        EXPECT_FALSE(svg_is_self_contained(doc)) << doc;
        EXPECT_EQ(decode_image(doc, ImageFormat::Svg, ImageFit::square(8)).image, nullptr) << doc;
    }
    // References that start with # point inside the same document, so gradients and reused shapes
    // remain allowed.
    EXPECT_TRUE(svg_is_self_contained(
        R"x(<svg xmlns="http://www.w3.org/2000/svg"><defs><linearGradient id="g"/></defs>)x"
        R"x(<rect fill="url(#g)"/><use href="#g"/></svg>)x"));
}

}  // namespace
}  // namespace zm_ui::images
