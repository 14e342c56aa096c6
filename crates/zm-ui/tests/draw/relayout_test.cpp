// Frames in which a view whose box cannot change rendered again lay out that
// view alone and keep the rest of its layer's layout.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include "draw_support.h"
#include "zm_ui/draw/scroll.h"

namespace zm_ui::draw {
namespace {

using testing::CanvasFixture;
using testing::colour_near;
using testing::FnView;
using testing::pixel_at;

const Hsla kSolidRed{0.0f, 1.0f, 0.5f, 1.0f};
const Hsla kSolidGreen{120.0f, 1.0f, 0.4f, 1.0f};
const Hsla kSolidBlue{240.0f, 1.0f, 0.5f, 1.0f};

void send_wheel(Canvas& canvas, QPoint at, int dy) {
    const QPoint delta(0, dy);
    QWheelEvent event(QPointF(at), QPointF(canvas.mapToGlobal(at)), delta, delta * 3, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &event);
}

// Every 7th pixel of the scene against a whole frame drawn from scratch; then
// the scene is drawn whole again, as that frame leaves it stale.
void expect_scene_matches_a_whole_frame(CanvasFixture& f, const std::string& when) {
    Canvas& canvas = *f.canvas;
    const QImage whole = canvas.render_image(canvas.devicePixelRatioF());
    const QImage& scene = canvas.scene();
    int differing = 0;
    for (int y = 0; y < canvas.height(); y += 7) {
        for (int x = 0; x < canvas.width(); x += 7) {
            const QPointF at(x + 0.5, y + 0.5);
            if (!colour_near(pixel_at(scene, at), pixel_at(whole, at), 8)) ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << when;
    canvas.schedule_frame();
    f.settle();
}

// A layer holding a scrolling list of clickable rows (left), a box of a given
// size showing the bars view (middle) and a clickable button painted last.
struct BarsScene {
    std::shared_ptr<ScrollHandle> handle = std::make_shared<ScrollHandle>();
    std::vector<std::string> clicks;
    int bars = 2;
    Hsla bar_colour = kSolidRed;
    FnView bars_view{[this](Canvas&) { return render_bars(); }};
    FnView root{[this](Canvas&) { return render_root(); }};

    Element render_bars() {
        Element column = div();
        column.id("bars").relative().size_full().overflow_hidden().flex_col().gap(4).pad(6).bg(
            kSolidGreen);
        for (int i = 0; i < bars; ++i) {
            const std::string id = "bar" + std::to_string(i);
            Element bar = div();
            bar.id(id)
                .flex_none()
                .h(px(12))
                .bg(bar_colour)
                .on_click([this, id](const MouseEvent&, EventCx&) { clicks.push_back(id); });
            column.child(bar);
        }
        return column;
    }

    Element render_root() {
        Element list = div();
        list.id("list")
            .absolute()
            .left(px(10))
            .top(px(10))
            .w(px(100))
            .h(px(120))
            .flex_col()
            .gap(10)
            .overflow_y_scroll(handle);
        for (int i = 0; i < 4; ++i) {
            const std::string id = "row" + std::to_string(i);
            Element row = div();
            row.id(id)
                .flex_none()
                .h(px(50))
                .bg(i % 2 == 0 ? kSolidRed : kSolidBlue)
                .on_click([this, id](const MouseEvent&, EventCx&) { clicks.push_back(id); });
            list.child(row);
        }
        Element slot = div();
        slot.id("slot").absolute().left(px(150)).top(px(20)).w(px(120)).h(px(240)).child(
            view_slot(bars_view));
        Element button = div();
        button.id("button")
            .absolute()
            .left(px(300))
            .top(px(30))
            .w(px(60))
            .h(px(40))
            .bg(kSolidBlue)
            .on_click([this](const MouseEvent&, EventCx&) { clicks.push_back("button"); });
        Element layer = div();
        layer.inset_0().child(list).child(slot).child(button);
        return layer;
    }
};

TEST(DrawRelayoutTest, AViewInABoxOfAGivenSizeIsLaidOutAloneAndPaintsAsAWholeFrame) {
    CanvasFixture f;
    BarsScene scene;
    f.canvas->set_layers({&scene.root});
    f.settle();
    // The list scrolled before: its offset must hold through the frames below.
    send_wheel(*f.canvas, QPoint(50, 50), -40);
    f.settle();
    const QRectF row1 = *f.canvas->bounds_of("row1");

    // Fewer bars, more, and far more than the last frame numbered room for.
    const struct {
        int bars;
        Hsla colour;
    } steps[] = {{4, kSolidBlue}, {1, kSolidRed}, {120, kSolidBlue}, {3, kSolidRed}};
    for (const auto& step : steps) {
        const std::string when = std::to_string(step.bars) + " bars";
        const auto root_renders = scene.root.renders();
        const auto layer_layouts = f.canvas->layer_layouts();
        const auto view_layouts = f.canvas->view_layouts();
        scene.bars = step.bars;
        scene.bar_colour = step.colour;
        scene.bars_view.notify();
        f.settle();
        EXPECT_EQ(scene.root.renders(), root_renders) << when;
        EXPECT_EQ(f.canvas->view_layouts(), view_layouts + 1) << when;
        EXPECT_EQ(f.canvas->layer_layouts(), layer_layouts + 1) << when;
        // Only the view's column was painted again (bars below its box count
        // as painted), not the list or the button beside it.
        EXPECT_TRUE(QRect(140, 0, 140, 300).contains(f.canvas->last_damage().boundingRect()))
            << when;

        // The new bars have their ids and places, the rest keeps its own.
        EXPECT_EQ(*f.canvas->bounds_of("bars"), QRectF(150, 20, 120, 240)) << when;
        const std::string last = "bar" + std::to_string(step.bars - 1);
        ASSERT_TRUE(f.canvas->bounds_of(last)) << when;
        EXPECT_EQ(f.canvas->bounds_of(last)->top(), 26 + 16 * (step.bars - 1)) << when;
        EXPECT_FALSE(f.canvas->bounds_of("bar" + std::to_string(step.bars))) << when;
        EXPECT_EQ(*f.canvas->bounds_of("row1"), row1) << when;
        EXPECT_EQ(*f.canvas->bounds_of("button"), QRectF(300, 30, 60, 40)) << when;
        expect_scene_matches_a_whole_frame(f, when);
    }

    // Hit testing reaches the new bars, the reused rows where they scrolled
    // to and what paints after the view.
    scene.clicks.clear();
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, f.centre_of("bar2"));
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, row1.center().toPoint());
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, f.centre_of("button"));
    EXPECT_EQ(scene.clicks, (std::vector<std::string>{"bar2", "row1", "button"}));
    // The reused list still scrolls.
    send_wheel(*f.canvas, QPoint(50, 50), -30);
    f.settle();
    EXPECT_DOUBLE_EQ(scene.handle->offset().y(), -70.0);
    EXPECT_EQ(f.canvas->bounds_of("row1")->top(), row1.top() - 30);
    expect_scene_matches_a_whole_frame(f, "scrolled");
}

// A view as high as its content moves what follows it: its layer is laid out
// whole.
TEST(DrawRelayoutTest, AViewSizedByItsContentLaysOutItsLayerWhole) {
    CanvasFixture f;
    int bars = 2;
    FnView inner([&](Canvas&) {
        Element column = div();
        column.id("inner").flex_col().gap(4);
        for (int i = 0; i < bars; ++i) {
            Element bar = div();
            bar.h(px(12)).bg(kSolidRed);
            column.child(bar);
        }
        return column;
    });
    FnView root([&](Canvas&) {
        Element below = div();
        below.id("below").h(px(20)).bg(kSolidBlue);
        Element column = div();
        column.id("column")
            .absolute()
            .left(px(20))
            .top(px(20))
            .w(px(100))
            .h(px(200))
            .flex_col()
            .child(view_slot(inner))
            .child(below);
        Element layer = div();
        layer.inset_0().child(column);
        return layer;
    });
    f.canvas->set_layers({&root});
    f.settle();
    EXPECT_EQ(f.canvas->bounds_of("below")->top(), 48);

    const auto layer_layouts = f.canvas->layer_layouts();
    const auto view_layouts = f.canvas->view_layouts();
    bars = 4;
    inner.notify();
    f.settle();
    EXPECT_EQ(f.canvas->view_layouts(), view_layouts);
    EXPECT_EQ(f.canvas->layer_layouts(), layer_layouts + 1);
    EXPECT_EQ(f.canvas->bounds_of("below")->top(), 80);
    expect_scene_matches_a_whole_frame(f, "4 bars");
}

// A view holding a scrolling list (and a view of its own), laid out alone:
// the list's handle learns the new rows, scrolls, and clicks reach them.
TEST(DrawRelayoutTest, AScrollingListInAViewLaidOutAloneKeepsScrolling) {
    CanvasFixture f;
    auto handle = std::make_shared<ScrollHandle>();
    std::vector<std::string> clicks;
    int rows = 3;
    FnView badge([](Canvas&) {
        Element e = div();
        e.id("badge").absolute().left(px(0)).top(px(0)).w(px(10)).h(px(10)).bg(kSolidBlue);
        return e;
    });
    FnView list_view([&](Canvas&) {
        Element list = div();
        list.id("list").size_full().flex_col().gap(10).overflow_y_scroll(handle);
        for (int i = 0; i < rows; ++i) {
            const std::string id = "row" + std::to_string(i);
            Element row = div();
            row.id(id)
                .flex_none()
                .h(px(60))
                .bg(i % 2 == 0 ? kSolidRed : kSolidGreen)
                .on_click([&clicks, id](const MouseEvent&, EventCx&) { clicks.push_back(id); });
            list.child(row);
        }
        Element panel = div();
        panel.id("panel").relative().size_full().child(list).child(view_slot(badge));
        if (rows >= 8) {
            // A tab out of the frame's box: what holds the view must take its
            // painting and its clicks.
            Element tab = div();
            tab.id("tab")
                .absolute()
                .left(px(-30))
                .top(px(20))
                .w(px(25))
                .h(px(25))
                .bg(kSolidBlue)
                .on_click([&clicks](const MouseEvent&, EventCx&) { clicks.push_back("tab"); });
            panel.child(tab);
        }
        return panel;
    });
    FnView root([&](Canvas&) {
        Element frame = div();
        frame.absolute().left(px(40)).top(px(30)).w(px(150)).h(px(150)).child(view_slot(list_view));
        Element other = div();
        other.id("other").absolute().left(px(250)).top(px(30)).w(px(50)).h(px(50)).bg(kSolidRed);
        Element layer = div();
        layer.inset_0().child(frame).child(other);
        return layer;
    });
    f.canvas->set_layers({&root});
    f.settle();
    EXPECT_DOUBLE_EQ(handle->max_offset().y(), 50.0);

    const auto view_layouts = f.canvas->view_layouts();
    rows = 8;
    list_view.notify();
    f.settle();
    EXPECT_EQ(f.canvas->view_layouts(), view_layouts + 1);
    EXPECT_DOUBLE_EQ(handle->max_offset().y(), 8 * 60 + 7 * 10 - 150.0);
    EXPECT_EQ(*f.canvas->bounds_of("badge"), QRectF(40, 30, 10, 10));
    EXPECT_EQ(*f.canvas->bounds_of("other"), QRectF(250, 30, 50, 50));

    send_wheel(*f.canvas, QPoint(100, 100), -300);
    f.settle();
    EXPECT_DOUBLE_EQ(handle->offset().y(), -300.0);
    // Row 5 spans 380 … 440 unscrolled: 80 … 140 shown.
    EXPECT_EQ(*f.canvas->bounds_of("row5"), QRectF(40, 80, 150, 60));
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, QPoint(100, 110));
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, QPoint(22, 62));
    EXPECT_EQ(clicks, (std::vector<std::string>{"row5", "tab"}));
    expect_scene_matches_a_whole_frame(f, "scrolled");

    // Laid out alone again while scrolled: the rows show where the offset puts them.
    rows = 7;
    list_view.notify();
    f.settle();
    EXPECT_EQ(f.canvas->view_layouts(), view_layouts + 2);
    EXPECT_EQ(*f.canvas->bounds_of("row5"), QRectF(40, 80, 150, 60));
    EXPECT_FALSE(f.canvas->bounds_of("row7"));
    expect_scene_matches_a_whole_frame(f, "7 rows, scrolled");
}

}  // namespace
}  // namespace zm_ui::draw
