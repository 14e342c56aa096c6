/*
 * Checks the scrollbar in two stages: its arithmetic through plain function calls, then a real bar
 * beside a scrolling list. The arithmetic turns a rectangle, scroll metrics and a style into a
 * geometry, and that geometry decides what a press does and where a drag leads. In the live tests
 * the list and the bar share one scroll handle, so mouse events sent to the canvas are judged by
 * the offset the handle ends up with. That offset is negative once the list is scrolled down,
 * while the arithmetic works with positive scroll values.
 */
#include "views/news/scrollbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>
#include <string>

#include "../draw/draw_support.h"
#include "zm_ui/draw/scroll.h"

namespace zm_ui::views::news::scrollbar {
namespace {

using draw::testing::CanvasFixture;
using draw::testing::FnView;

// The cases below pin how the two styles differ: the accent bar has 12 px caps and a minimum thumb
// of 17 px, the neutral bar has no caps and a minimum of 8 px.
const ScrollbarStyle& kAccent = ScrollbarStyle::ACCENT;
const ScrollbarStyle& kNeutral = ScrollbarStyle::NEUTRAL;

// The thumb takes the viewport's share of the track: 376 × 400 / 800 = 188. Scrolled to the
// bottom, it starts at 12 + (376 − 188) = 200. The neutral bar at half its scroll starts at 150 ×
// 150 / 300 = 75.
TEST(ViewsScrollbarTest, GeometryFollowsTheListAndKeepsTheThumbWithinItsTravel) {
    const struct {
        const char* name;
        const ScrollbarStyle* style;
        float h, s, V, M;
        float want_L, want_thumb, want_T;
    } cases[] = {
        // Content twice the viewport on a 400 px accent bar: L = 400 − 2 × 12.
        {"half", &kAccent, 400, 0, 400, 400, 376, 188, 12},
        {"half at the bottom", &kAccent, 400, 400, 400, 400, 376, 188, 200},
        {"scrolled past the end", &kAccent, 400, 900, 400, 400, 376, 188, 200},
        {"very long list: min thumb", &kAccent, 400, 0, 400, 400000, 376, 17, 12},
        {"neutral: no caps", &kNeutral, 300, 150, 300, 300, 300, 150, 75},
        {"neutral min thumb", &kNeutral, 300, 0, 300, 1e6f, 300, 8, 0},
        // A travel shorter than the minimum thumb keeps the thumb at L.
        {"tiny bar", &kAccent, 30, 5, 30, 10000, 6, 6, 12},
    };
    // A scroll of 900 where 400 is the end gives the same position as 400. In the tiny bar 30 − 2
    // × 12 leaves 6 px, less than the minimum thumb, so the thumb fills the track and has nowhere
    // to move.
    for (const auto& c : cases) {
        const auto g = bar_geometry(QRectF(0, 0, c.style->width, c.h), {c.s, c.V, c.M}, *c.style);
        ASSERT_TRUE(g.has_value()) << c.name;
        EXPECT_FLOAT_EQ(g->L, c.want_L) << c.name;
        EXPECT_FLOAT_EQ(g->thumb, c.want_thumb) << c.name;
        EXPECT_FLOAT_EQ(g->T, c.want_T) << c.name;
        EXPECT_LE(g->thumb, g->L) << c.name;
    }
    // With the bar moved to x 5, the 6 px thumb sits 2 px in from either side, and its radius is
    // half its width.
    const auto accent = bar_geometry(QRectF(5, 0, 10, 400), {0, 400, 400}, kAccent);
    EXPECT_EQ(accent->thumb_rect(), QRectF(7, 12, 6, 188));
    EXPECT_FLOAT_EQ(accent->radius, 3);
}

TEST(ViewsScrollbarTest, ABarWhoseListFitsOrHasNoRoomIsInert) {
    const struct {
        const char* name;
        float h, V, M;
    } cases[] = {
        {"fits", 400, 400, 0},
        {"half a pixel over", 400, 400, 0.5f},
        {"no viewport", 400, 0, 300},
        {"no travel", 24, 400, 300},
    };
    // An inert bar has no geometry at all, so callers must test the result before using it. The
    // two caps alone use up 24 px, which leaves the last case no track. Half a pixel of overflow
    // still counts as fitting; 0.51 after the loop does not.
    for (const auto& c : cases) {
        EXPECT_FALSE(bar_geometry(QRectF(0, 0, 10, c.h), {0, c.V, c.M}, kAccent)) << c.name;
    }
    EXPECT_TRUE(bar_geometry(QRectF(0, 0, 10, 400), {0, 400, 0.51f}, kAccent));
}

TEST(ViewsScrollbarTest, PressesStepPageOrGrabTheThumbAndStayWithinTheList) {
    // A 400 px accent bar over a list of V 400, M 1200: thumb 94 px.
    const ScrollMetrics m{300, 400, 1200};
    // The thumb is 376 × 400 / 1600 = 94 px. At a scroll of 300 it starts at 12 + 282 × 300 / 1200
    // = 82.5 and ends at 176.5, so the track presses at 10 and 385 fall on either side of it.
    const auto g = bar_geometry(QRectF(0, 0, 10, 400), m, kAccent);
    ASSERT_TRUE(g);
    const struct {
        const char* name;
        float s;
        QPointF at;
        std::optional<float> want_scroll;
        std::optional<float> want_grab;
    } cases[] = {
        {"top arrow", 300, {5, 3}, 260, std::nullopt},
        {"bottom arrow", 300, {5, 395}, 340, std::nullopt},
        // A rectangle's bottom edge is outside it: y 10 is below the top cap.
        {"track above the thumb pages up", 300, {5, 10}, 300 - 360, std::nullopt},
        {"track below the thumb pages down", 300, {5, 385}, 660, std::nullopt},
        {"thumb", 300, {5, g->T + 20}, std::nullopt, 20},
    };
    for (const auto& c : cases) {
        // Each case yields either a target scroll or a grab distance, not both. Targets come back
        // unlimited: a page up from 300 gives −60, which still has to go through clamp_scroll().
        const Press p = press_at(*g, c.at, {c.s, m.V, m.M}, kAccent);
        EXPECT_EQ(p.scroll_to, c.want_scroll) << c.name;
        EXPECT_EQ(p.drag_grab, c.want_grab) << c.name;
    }
    // Pressing the top arrow at 30 scrolls to 0, not to −10.
    EXPECT_FLOAT_EQ(clamp_scroll(*press_at(*g, {5, 3}, {30, 400, 1200}, kAccent).scroll_to, 1200),
                    0);
    EXPECT_FLOAT_EQ(clamp_scroll(1250, 1200), 1200);
}

TEST(ViewsScrollbarTest, PagesAreSevenEighthsOfTheViewportOrItLessFortyAndAtLeastOne) {
    const struct {
        float V, want;
    } cases[] = {{400, 360}, {200, 175}, {320, 280}, {0, 1}, {0.5f, 1}, {8, 7}};
    // The largest of three values wins: for 400, 360 beats 350; for 200, 175 beats 160; for 320
    // both rules give 280. The floor of 1 keeps a page press moving the list even when the
    // viewport is empty.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(page_length(c.V), c.want) << c.V;
}

TEST(ViewsScrollbarTest, DragsFollowThePointerAndArePinnedAtBothEnds) {
    const auto g = bar_geometry(QRectF(0, 100, 10, 400), {0, 400, 400}, kAccent);
    ASSERT_TRUE(g);  // E 12, thumb 188, F 188
    const struct {
        float y, want;
    } cases[] = {
        {100 + 12 + 20, 0}, {100 + 12 + 20 + 94, 200}, {100 + 12 + 20 + 188, 400}, {-500, 0},
        {5000, 400},        {100 + 12 + 20 + 47, 100}};
    // The thumb was grabbed 20 px below its top, so with the bar at 100 a pointer at 132 means
    // scroll 0. Moving down 47 px covers 47 / 188 of the travel, a quarter of 400, hence 100.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(drag_to(*g, c.y, 20, 400), c.want) << c.y;
}

// The bar beside a list on a canvas: the list's handle is the bar's.
struct BarScene {
    std::shared_ptr<draw::ScrollHandle> handle = std::make_shared<draw::ScrollHandle>();
    // Read on each render, so a test sets it before the first frame. The default overflows the 400
    // px list by 400 px and gives the 188 px thumb of the geometry tests.
    float content = 800;
    // The lambda captures this, so a scene must stay where it was made and not be copied or moved.
    FnView view{[this](draw::Canvas& window) {
        draw::Element list = draw::div();
        list.id("list").size_full().flex_col().overflow_y_scroll(handle);
        draw::Element tall = draw::div();
        // Without flex_none the column could shrink the tall child to fit, and there would be
        // nothing to scroll.
        tall.flex_none().h(draw::px(content));
        list.child(tall);
        draw::Element wrapper = draw::div();
        wrapper.id("wrapper")
            .absolute()
            .left(draw::px(20))
            .top(draw::px(20))
            .w(draw::px(200))
            .h(draw::px(400))
            .child(list)
            .child(scrollbar("test-scrollbar", handle, kAccent, window));
        draw::Element root = draw::div();
        root.inset_0().child(wrapper);
        return root;
    }};
};

// Sets the changed button and the held buttons separately, which lets a test send a move with no
// button down. sendEvent delivers at once, so the handle's offset can be read right after a call.
void send_mouse(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

TEST(ViewsScrollbarTest, ADragReleasedOutsideTheWindowEndsAtTheNextMove) {
    CanvasFixture f(QSize(400, 500));
    BarScene scene;
    f.canvas->set_layers({&scene.view});
    f.settle();
    scene.view.notify();  // the first frame laid the list out: now it overflows
    f.settle();
    // The bar: x 210 … 220, y 20 … 420; thumb 188 px from y 32.
    QWidget& w = *f.canvas;
    // The press lands 18 px below the thumb's top at 32. The next move of 94 px is half of the 188
    // px travel, so the list goes to half of its 400 px.
    send_mouse(w, QEvent::MouseButtonPress, {215, 50}, Qt::LeftButton, Qt::LeftButton);
    send_mouse(w, QEvent::MouseMove, {215, 50 + 94}, Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(scene.handle->offset().y(), -200);
    send_mouse(w, QEvent::MouseMove, {215, 2000}, Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(scene.handle->offset().y(), -400);
    // Released elsewhere: the next move, with no button held, ends the drag.
    send_mouse(w, QEvent::MouseMove, {215, 50}, Qt::NoButton, Qt::NoButton);
    // A drag that was still alive would take the list to about 21 here: (60 − 18 − 32) / 188 ×
    // 400. Holding the button again does not revive it.
    send_mouse(w, QEvent::MouseMove, {215, 60}, Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(scene.handle->offset().y(), -400);
}

TEST(ViewsScrollbarTest, TrackPressesAndArrowsScrollTheList) {
    CanvasFixture f(QSize(400, 500));
    BarScene scene;
    f.canvas->set_layers({&scene.view});
    f.settle();
    scene.view.notify();
    f.settle();
    QWidget& w = *f.canvas;
    // Releases straight away, so that no drag carries over into the next press, and returns the
    // scroll as a positive number.
    const auto press = [&](double y) {
        send_mouse(w, QEvent::MouseButtonPress, {215, y}, Qt::LeftButton, Qt::LeftButton);
        send_mouse(w, QEvent::MouseButtonRelease, {215, y}, Qt::LeftButton, Qt::NoButton);
        f.settle();
        return -scene.handle->offset().y();
    };
    // The presses build on each other and their order matters. After the first one the thumb has
    // moved down to about y 201, which is what puts y 40 above it in the last step.
    EXPECT_DOUBLE_EQ(press(400), 360);  // below the thumb: one page of 360
    EXPECT_DOUBLE_EQ(press(415), 400);  // bottom arrow, pinned at M
    EXPECT_DOUBLE_EQ(press(25), 360);   // top arrow
    EXPECT_DOUBLE_EQ(press(40), 0);     // above the thumb: a page up, pinned at 0
}

TEST(ViewsScrollbarTest, AListThatFitsGetsABarThatPaintsNothingAndLetsClicksThrough) {
    CanvasFixture f(QSize(400, 500));
    BarScene scene;
    // 300 px of content in a 400 px list leave nothing to scroll. The value is set before the
    // first frame renders.
    scene.content = 300;
    f.canvas->set_layers({&scene.view});
    f.settle();
    scene.view.notify();
    f.settle();
    const QImage image = f.canvas->render_image(1.0);
    // x 215 is the middle of the bar, sampled from its top almost to its bottom. Zero alpha means
    // that neither track, caps nor thumb left a trace.
    for (int y = 20; y < 420; y += 20) {
        EXPECT_EQ(draw::testing::pixel_at(image, {215, static_cast<double>(y)}).alpha(), 0) << y;
    }
    send_mouse(*f.canvas, QEvent::MouseButtonPress, {215, 25}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(scene.handle->offset().y(), 0);
}

}  // namespace
}  // namespace zm_ui::views::news::scrollbar
