#include "zm_ui/draw/scroll.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include "draw_support.h"

namespace zm_ui::draw {
namespace {

using testing::CanvasFixture;
using testing::colour_near;
using testing::FnView;
using testing::pixel_at;

const Hsla kRed{0.0f, 1.0f, 0.5f, 1.0f};
const Hsla kBlue{240.0f, 1.0f, 0.5f, 1.0f};

// A list 200 px high at (50, 40) holding rows of the given heights, 10 px
// apart, under 5 px of padding; each row a solid colour and clickable.
struct ListScene {
    std::shared_ptr<ScrollHandle> handle = std::make_shared<ScrollHandle>();
    std::vector<float> rows;
    std::vector<std::string> clicks;
    FnView view{[this](Canvas&) { return build(); }};

    Element build() {
        Element list = div();
        list.id("list")
            .absolute()
            .left(px(50))
            .top(px(40))
            .w(px(200))
            .h(px(200))
            .flex_col()
            .gap(10)
            .pad(5)
            .overflow_y_scroll(handle);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string id = "row" + std::to_string(i);
            Element row = div();
            row.id(id)
                .flex_none()
                .h(px(rows[i]))
                .bg(i % 2 == 0 ? kRed : kBlue)
                .on_click([this, id](const MouseEvent&, EventCx&) { clicks.push_back(id); });
            list.child(row);
        }
        Element root = div();
        root.inset_0().child(list);
        return root;
    }
};

void wheel(Canvas& canvas, QPoint at, QPoint pixel_delta) {
    QWheelEvent event(QPointF(at), QPointF(canvas.mapToGlobal(at)), pixel_delta, pixel_delta * 3,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &event);
}

TEST(DrawScrollTest, LayoutGivesTheViewportTheRowsUnscrolledAndTheMaximumOffset) {
    const struct {
        std::vector<float> rows;
        double max;
    } cases[] = {
        // 5 + 100 + 10 + 100 + 5 = 220 in 200.
        {{100, 100}, 20},
        {{50, 50}, 0},
        {{}, 0},
        {{300, 300, 300}, 5 + 900 + 20 + 5 - 200},
    };
    for (const auto& c : cases) {
        CanvasFixture f;
        ListScene scene;
        scene.rows = c.rows;
        f.canvas->set_layers({&scene.view});
        f.settle();
        const ScrollHandle& h = *scene.handle;
        ASSERT_TRUE(h.laid_out());
        EXPECT_EQ(h.viewport(), QRectF(50, 40, 200, 200));
        EXPECT_DOUBLE_EQ(h.max_offset().y(), c.max) << c.rows.size();
        ASSERT_EQ(h.child_count(), c.rows.size());
        if (!c.rows.empty()) {
            EXPECT_EQ(*h.child_bounds(0), QRectF(55, 45, 190, c.rows[0]));
        }
        EXPECT_FALSE(h.child_bounds(c.rows.size()).has_value());
    }
}

TEST(DrawScrollTest, WheelScrollsWithinTheContentAndRowsStayInContentCoordinates) {
    CanvasFixture f;
    ListScene scene;
    scene.rows = {150, 150, 150};  // max 5 + 450 + 20 + 5 − 200 = 280
    f.canvas->set_layers({&scene.view});
    f.settle();
    const struct {
        int delta;
        double want;
    } steps[] = {{-100, -100}, {-500, -280}, {30, -250}, {1000, 0}, {5, 0}};
    for (const auto& step : steps) {
        wheel(*f.canvas, QPoint(100, 100), QPoint(0, step.delta));
        f.settle();
        EXPECT_DOUBLE_EQ(scene.handle->offset().y(), step.want) << step.delta;
        EXPECT_EQ(*scene.handle->child_bounds(1), QRectF(55, 205, 190, 150));
        EXPECT_EQ(*f.canvas->bounds_of("row1"), QRectF(55, 205 + step.want, 190, 150));
    }
    // Outside the list the wheel does nothing.
    scene.handle->set_offset({0, -40});
    wheel(*f.canvas, QPoint(300, 100), QPoint(0, -60));
    EXPECT_DOUBLE_EQ(scene.handle->offset().y(), -40);
}

TEST(DrawScrollTest, ClicksReachTheRowShownUnderThePointerAndNotRowsScrolledOutOfView) {
    CanvasFixture f;
    ListScene scene;
    scene.rows = {150, 150, 150};
    f.canvas->set_layers({&scene.view});
    f.settle();
    scene.handle->set_offset({0, -200});
    f.canvas->schedule_frame();
    f.settle();
    // Row 1 spans 205 … 355 unscrolled, so 5 … 155 shown; row 0 lies above the box.
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, QPoint(100, 230));
    // Above the list: row 0 is shown there only if the clip failed.
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(scene.clicks, (std::vector<std::string>{"row1", "row2"}));
}

TEST(DrawScrollTest, AScrollRepaintsTheBoxAloneAndTheSceneMatchesAFullPaint) {
    CanvasFixture f;
    ListScene scene;
    scene.rows = {150, 150, 150};
    f.canvas->set_layers({&scene.view});
    f.settle();
    const std::uint64_t layouts = f.canvas->layer_layouts();
    const std::uint64_t renders = scene.view.renders();
    wheel(*f.canvas, QPoint(100, 100), QPoint(0, -137));
    f.settle();
    // Neither rendered nor laid out again: the offset is applied when painting.
    EXPECT_EQ(scene.view.renders(), renders);
    EXPECT_EQ(f.canvas->layer_layouts(), layouts);
    EXPECT_EQ(f.canvas->last_damage().boundingRect(), QRect(50, 40, 200, 200));
    const QImage full = f.canvas->render_image(f.canvas->devicePixelRatioF());
    const QImage& scene_image = f.canvas->scene();
    for (const QPointF at : {QPointF(100, 45), QPointF(100, 60), QPointF(100, 180),
                             QPointF(100, 239), QPointF(100, 20), QPointF(100, 260)}) {
        EXPECT_TRUE(colour_near(pixel_at(scene_image, at), pixel_at(full, at))) << at.y();
    }
    // Row 0 ends at 195 − 137 = 58, row 1 starts at 68; nothing paints above
    // or below the box.
    EXPECT_TRUE(colour_near(pixel_at(full, {100, 50}), kRed.to_qcolor()));
    EXPECT_TRUE(colour_near(pixel_at(full, {100, 100}), kBlue.to_qcolor()));
    EXPECT_EQ(pixel_at(full, {100, 20}).alpha(), 0);
    EXPECT_EQ(pixel_at(full, {100, 260}).alpha(), 0);
}

TEST(DrawScrollTest, AChangeInsideAScrolledBoxRepaintsWhereItShows) {
    CanvasFixture f;
    ListScene scene;
    scene.rows = {150, 150, 150};
    f.canvas->set_layers({&scene.view});
    f.settle();
    scene.handle->set_offset({0, -100});
    f.canvas->schedule_frame();
    f.settle();
    scene.rows[2] = 140;  // row 2 shrinks: shown at 365 − 100 = 265 … beyond the box
    scene.rows[1] = 120;  // row 1 shrinks: shown from 105 on
    scene.view.notify();
    f.settle();
    const QImage full = f.canvas->render_image(f.canvas->devicePixelRatioF());
    for (int y = 45; y < 240; y += 5) {
        EXPECT_TRUE(colour_near(pixel_at(f.canvas->scene(), QPointF(100, y)),
                                pixel_at(full, QPointF(100, y))))
            << y;
    }
}

TEST(DrawScrollTest, AnOffsetBeyondShrunkenContentIsBroughtBackAtTheNextLayout) {
    CanvasFixture f;
    ListScene scene;
    scene.rows = {150, 150, 150};
    f.canvas->set_layers({&scene.view});
    f.settle();
    scene.handle->set_offset({0, -280});
    scene.rows = {150, 150};  // max 5 + 300 + 10 + 5 − 200 = 120
    scene.view.notify();
    f.settle();
    EXPECT_DOUBLE_EQ(scene.handle->offset().y(), -120);
    EXPECT_DOUBLE_EQ(scene.handle->max_offset().y(), 120);
}

TEST(DrawScrollTest, WindowListenersHearMovesAndReleasesAwayFromTheirElement) {
    CanvasFixture f;
    std::vector<std::string> heard;
    FnView view([&](Canvas&) {
        Element small = div();
        small.id("small").absolute().left(px(10)).top(px(10)).w(px(20)).h(px(20));
        small.on_window_mouse_move([&](const MouseEvent& e, EventCx& cx) {
            heard.push_back("move " + std::to_string(static_cast<int>(e.position.x())) + " " +
                            std::to_string(static_cast<int>(cx.bounds().x())));
        });
        small.on_window_mouse_up([&](const MouseEvent&, EventCx&) { heard.push_back("up"); });
        Element root = div();
        root.inset_0().child(small);
        return root;
    });
    f.canvas->set_layers({&view});
    f.settle();
    heard.clear();
    QTest::mouseMove(f.canvas.get(), QPoint(300, 200));
    QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, QPoint(300, 200));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "move 300 10");
    EXPECT_EQ(heard.back(), "up");
}

}  // namespace
}  // namespace zm_ui::draw
