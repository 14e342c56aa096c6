#include "zm_ui/draw/scroll.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "draw_support.h"

namespace zm_ui::draw {
namespace {

using testing::CanvasFixture;
using testing::colour_near;
using testing::FnView;
using testing::largest_difference;
using testing::pixel_at;

const Hsla kRowRed{0.0f, 1.0f, 0.5f, 1.0f};
const Hsla kRowBlue{240.0f, 1.0f, 0.5f, 1.0f};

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
                .bg(i % 2 == 0 ? kRowRed : kRowBlue)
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
    EXPECT_TRUE(colour_near(pixel_at(full, {100, 50}), kRowRed.to_qcolor()));
    EXPECT_TRUE(colour_near(pixel_at(full, {100, 100}), kRowBlue.to_qcolor()));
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

// A list scrolled over a moving layer, as the news column is: a backdrop
// under the layer counting its paints, a panel whose fill is a gradient under
// the list, cards with shadows, rounded translucent fills and text, and over
// the list's box a scrollbar following the offset and a fixed veil.
struct LayeredListScene {
    std::shared_ptr<ScrollHandle> handle = std::make_shared<ScrollHandle>();
    float panel_opacity = 1.0f;
    float glow_x = 30.0f;
    // The scrollbar painted again on its own as the offset changes (a live
    // key, as the launcher's), rather than with the list it lies over.
    bool live_bar = false;
    int under_paints = 0;
    int ground_paints = 0;
    int card_paints = 0;
    FnView view{[this](Canvas&) { return build(); }};

    static void paint_gradient(PaintCx& cx, const QRectF& bounds, QColor from, QColor to) {
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
        gradient.setColorAt(0.0, from);
        gradient.setColorAt(1.0, to);
        cx.painter().fillRect(bounds, gradient);
    }

    Element build() {
        Element backdrop = paint_box(
            [this](PaintCx& cx, const QRectF& bounds) {
                ++under_paints;
                paint_gradient(cx, bounds, QColor(20, 30, 60), QColor(60, 20, 40));
            },
            "backdrop");
        backdrop.absolute().inset_0();
        Element glow = div();
        glow.absolute()
            .left(px(glow_x))
            .top(px(60))
            .w(px(140))
            .h(px(140))
            .rounded(70)
            .bg({0.1f, 1.0f, 0.6f, 0.5f});
        Element layer = div();
        layer.absolute().inset_0().moving_layer().child(std::move(glow));

        Element ground = paint_box(
            [this](PaintCx& cx, const QRectF& bounds) {
                ++ground_paints;
                paint_gradient(cx, bounds, QColor(90, 40, 120, 200), QColor(20, 90, 110, 230));
            },
            "ground");
        ground.absolute().inset_0();
        Element list = div();
        list.absolute()
            .left(px(10))
            .top(px(10))
            .w(px(240))
            .h(px(220))
            .flex_col()
            .gap(12)
            .pad(6)
            .overflow_y_scroll(handle);
        list.style().overflow_x_hidden = true;
        for (int i = 0; i < 14; ++i) {
            Element mark = paint_box([this](PaintCx& cx, const QRectF& bounds) {
                ++card_paints;
                cx.paint_quad({bounds, Corners::all(3), Hsla{0.0f, 0.0f, 1.0f, 0.7f}});
            });
            // Across the card: under the bar too.
            mark.flex_none().w(pct(100)).h(px(10)).mt(4);
            Element title = text("Card " + std::to_string(i));
            title.text_size(13).text_colour({0.0f, 0.0f, 1.0f, 1.0f});
            Element card = div();
            card.flex_none()
                .h(px(47.5f + static_cast<float>(i % 3) * 10.0f))
                .pad(8)
                .rounded(10)
                .bg({static_cast<float>(i) / 14.0f, 0.6f, 0.5f, 0.85f})
                .shadows({BoxShadow{{0.0f, 0.0f, 0.0f, 0.5f}, QPointF(0, 4), 8.0f, 0.0f}})
                .child(std::move(title))
                .child(std::move(mark));
            list.child(std::move(card));
        }
        Element bar = paint_box(
            [handle = handle](PaintCx& cx, const QRectF& bounds) {
                const double max = std::max(1.0, handle->max_offset().y());
                const double top =
                    bounds.top() + -handle->offset().y() / max * (bounds.height() - 40);
                cx.paint_quad({QRectF(bounds.left(), top, bounds.width(), 40), Corners::all(4),
                               Hsla{0.55f, 0.8f, 0.6f, 1.0f}});
            },
            "bar");
        if (live_bar) {
            bar.node()->live_paint_key = [handle = handle](Canvas&) {
                return paint_key("bar", handle->offset().y());
            };
        }
        bar.absolute().left(px(238)).top(px(10)).w(px(8)).h(px(220));
        Element veil = div();
        veil.absolute().left(px(10)).top(px(10)).w(px(240)).h(px(18)).bg({0.0f, 0.0f, 0.0f, 0.35f});
        Element panel = div();
        panel.absolute()
            .left(px(40))
            .top(px(30))
            .w(px(300))
            .h(px(240))
            .rounded(14)
            .opacity(panel_opacity)
            .child(std::move(ground))
            .child(std::move(list))
            .child(std::move(bar))
            .child(std::move(veil));
        Element root = div();
        root.inset_0().child(std::move(backdrop)).child(std::move(layer)).child(std::move(panel));
        return root;
    }
};

// Scrolls the scene's list to `offset` and draws the frame.
void scroll_to(CanvasFixture& f, LayeredListScene& scene, double offset) {
    scene.handle->set_offset({0, offset});
    f.canvas->schedule_frame();
    f.settle();
}

// A scroll repaints nothing under the moving layer, moves the kept pixels of
// the list and paints only what came into view, over a copy of what lies
// under the list (the panel's fill) kept from the frame before; the scene is
// what a whole repaint paints, and what painting in one go paints within the
// rounding of composing pictures. A faded panel keeps no pixels and paints
// the list whole, as does an offset between device pixels.
TEST(DrawScrollTest, AScrollOverAMovingLayerPaintsWhatAWholeRepaintPaints) {
    struct Step {
        double offset;
        bool glow_moves;
    };
    // Steps of 30 px as the wheel makes, up again, half a pixel, a step with
    // the layer moving, a jump farther than the box is high, and back.
    const std::vector<Step> steps = {{-30, false},   {-60, false},  {-90, false},  {-60, false},
                                     {-60.5, false}, {-90.5, true}, {-420, false}, {-390, false}};
    const struct {
        float opacity;
        // A partial repaint differs from a whole one where kept fills are
        // drawn apart (PaintCx::paint_kept), and where a scroll composes the
        // list over what lay under it rather than the picture over the layer
        // over the layer: by up to two levels.
        int whole_tolerance;
    } panels[] = {{1.0f, 2}, {0.8f, 2}};
    for (const auto& panel : panels) {
        SCOPED_TRACE(panel.opacity);
        CanvasFixture f;
        LayeredListScene scene;
        scene.panel_opacity = panel.opacity;
        f.canvas->set_layers({&scene.view});
        f.settle();
        const qreal scale = f.canvas->devicePixelRatioF();
        ASSERT_GT(scene.handle->max_offset().y(), 400);
        const auto on_device_pixels = [scale](double v) {
            return std::abs(v * scale - std::round(v * scale)) < 1e-9;
        };
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(steps[i].offset);
            const int under_before = scene.under_paints;
            const int cards_before = scene.card_paints;
            const int ground_before = scene.ground_paints;
            scene.handle->set_offset({0, steps[i].offset});
            if (steps[i].glow_moves) {
                scene.glow_x += 15.0f;
                scene.view.notify();
            }
            f.canvas->schedule_frame();
            f.settle();
            if (!steps[i].glow_moves) {
                EXPECT_EQ(scene.under_paints, under_before) << "nothing under the layer moved";
            }
            // The layer's move renders the view again: its cards paint anew.
            const bool moves_pixels = panel.opacity == 1.0f && i > 0 && !steps[i].glow_moves &&
                                      std::abs(steps[i].offset - steps[i - 1].offset) < 200 &&
                                      on_device_pixels(steps[i].offset) &&
                                      on_device_pixels(steps[i - 1].offset);
            if (moves_pixels) {
                EXPECT_LE(scene.card_paints - cards_before, 2) << "30 px hold two cards at most";
                // What lies under the list is copied back as it was kept.
                EXPECT_EQ(scene.ground_paints, ground_before);
            }
            const QImage scrolled = f.canvas->scene().copy();
            const QImage full = f.canvas->render_image(scale);
            // Composing the pictures rounds differently from painting in one
            // go; a faded panel is composed as a whole besides.
            if (panel.opacity == 1.0f) {
                EXPECT_LE(largest_difference(scrolled, full), 2);
            }
            // render_image leaves the scene to be painted whole.
            f.canvas->schedule_frame();
            f.settle();
            EXPECT_LE(largest_difference(scrolled, f.canvas->scene()), panel.whole_tolerance);
        }
    }
}

// A scrollbar over the list that repaints itself as the list scrolls leaves
// the list's kept picture as it is: only what came into view is painted.
TEST(DrawScrollTest, AScrollbarRepaintedOverAScrolledListLeavesItsPictureAsItIs) {
    CanvasFixture f;
    LayeredListScene scene;
    scene.live_bar = true;
    f.canvas->set_layers({&scene.view});
    f.settle();
    const qreal scale = f.canvas->devicePixelRatioF();
    bool first = true;
    for (const double offset : {-30.0, -60.0, -90.0, -60.0, -30.0}) {
        SCOPED_TRACE(offset);
        const int cards_before = scene.card_paints;
        scroll_to(f, scene, offset);
        // The first scroll starts the picture: the list paints whole.
        if (!std::exchange(first, false)) {
            EXPECT_LE(scene.card_paints - cards_before, 2) << "30 px hold two cards at most";
        }
        EXPECT_LE(largest_difference(f.canvas->scene().copy(), f.canvas->render_image(scale)), 2);
        f.canvas->schedule_frame();
        f.settle();
    }
}

// Frames that only scroll compose the list over what lay under it and leave
// the picture over the layer as it was; when the layer then moves under the
// list, that picture is painted again first, and the scene stays what a
// whole repaint paints.
TEST(DrawScrollTest, TheLayerMovingAfterAScrollShowsTheListWhereItScrolledTo) {
    CanvasFixture f;
    LayeredListScene scene;
    f.canvas->set_layers({&scene.view});
    f.settle();
    const qreal scale = f.canvas->devicePixelRatioF();
    const auto matches_whole = [&] {
        const QImage shown = f.canvas->scene().copy();
        EXPECT_LE(largest_difference(shown, f.canvas->render_image(scale)), 2);
        // render_image leaves the scene to be painted whole.
        f.canvas->schedule_frame();
        f.settle();
        EXPECT_LE(largest_difference(shown, f.canvas->scene()), 2);
    };
    for (const double offset : {-30.0, -60.0, -90.0, -120.0}) scroll_to(f, scene, offset);
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        scene.glow_x += 40.0f;
        scene.view.notify();
        f.settle();
        matches_whole();
        scroll_to(f, scene, -150.0 - 30.0 * step);
        scroll_to(f, scene, -180.0 - 30.0 * step);
    }
    matches_whole();
}

// A list at rest lets go of its picture while the layer under it moves on;
// the next scroll starts a new one and paints what a whole repaint paints.
TEST(DrawScrollTest, AListAtRestLetsGoOfItsPictureAndScrollsAsBefore) {
    CanvasFixture f;
    LayeredListScene scene;
    f.canvas->set_layers({&scene.view});
    f.settle();
    const qreal scale = f.canvas->devicePixelRatioF();
    scroll_to(f, scene, -30);
    scroll_to(f, scene, -60);
    int cards_before = scene.card_paints;
    scroll_to(f, scene, -90);
    EXPECT_LE(scene.card_paints - cards_before, 2) << "the picture is kept while scrolling";

    // The layer moves for two trim periods; the list does not.
    for (auto rested = std::chrono::milliseconds(0); rested < 2 * Canvas::kTrimPeriod;
         rested += std::chrono::milliseconds(50)) {
        scene.glow_x += 1.0f;
        scene.view.notify();
        f.time.advance(std::chrono::milliseconds(50));
        f.settle();
    }
    cards_before = scene.card_paints;
    scroll_to(f, scene, -120);
    EXPECT_GT(scene.card_paints - cards_before, 2) << "the picture went, the list paints whole";
    EXPECT_LE(largest_difference(f.canvas->scene(), f.canvas->render_image(scale)), 2);
    // render_image leaves the scene to be painted whole.
    f.canvas->schedule_frame();
    f.settle();
    cards_before = scene.card_paints;
    scroll_to(f, scene, -150);
    EXPECT_LE(scene.card_paints - cards_before, 2) << "and scrolling keeps a picture again";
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
