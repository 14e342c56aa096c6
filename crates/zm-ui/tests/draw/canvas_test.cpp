#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "draw/element_anim.h"
#include "draw/paragraph.h"
#include "draw_support.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/draw/rich_text.h"

namespace zm_ui::draw {
namespace {

using std::chrono::milliseconds;
using testing::CanvasFixture;
using testing::FnView;
using testing::largest_difference;

// A full-window layer root that takes no input itself.
Element layer_root() {
    Element root;
    root.inset_0();
    return root;
}

Element box(std::string id, float x, float y, float w, float h) {
    Element e;
    e.id(std::move(id)).absolute().left(px(x)).top(px(y)).w(px(w)).h(px(h));
    return e;
}

TEST(DrawDispatchTest, PointerEventsRunCaptureThenBubbleAndStopWhereAsked) {
    const struct {
        std::string stop_at;
        std::vector<std::string> want;
    } cases[] = {
        {"", {"outer>", "inner>", "leaf>", "<leaf", "<inner", "<outer"}},
        {"inner>", {"outer>", "inner>"}},
        {"<leaf", {"outer>", "inner>", "leaf>", "<leaf"}},
    };
    for (const auto& c : cases) {
        CanvasFixture f;
        std::vector<std::string> calls;
        const auto listen = [&](Element& e, const std::string& name) {
            e.on_click(
                [&, name](const MouseEvent&, EventCx& cx) {
                    calls.push_back(name + ">");
                    if (c.stop_at == name + ">") cx.stop_propagation();
                },
                Phase::Capture);
            e.on_click([&, name](const MouseEvent&, EventCx& cx) {
                calls.push_back("<" + name);
                if (c.stop_at == "<" + name) cx.stop_propagation();
            });
        };
        FnView view([&](Canvas&) {
            Element leaf = box("leaf", 20, 20, 40, 40);
            Element inner = box("inner", 50, 50, 200, 150);
            Element outer = box("outer", 0, 0, 400, 300);
            listen(leaf, "leaf");
            listen(inner, "inner");
            listen(outer, "outer");
            return outer.child(inner.child(leaf));
        });
        f.canvas->set_layers({&view});
        f.settle();
        QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, f.centre_of("leaf"));
        EXPECT_EQ(calls, c.want) << c.stop_at;
    }
}

TEST(DrawDispatchTest, HitTestingRunsTopDownAndMissesFallThroughToTheContent) {
    CanvasFixture f;
    std::vector<std::string> clicks;
    const auto clicker = [&](const std::string& id, float x, float y, float w, float h) {
        Element e = box(id, x, y, w, h);
        e.on_click([&clicks, id](const MouseEvent&, EventCx&) { clicks.push_back(id); });
        return e;
    };
    bool modal_open = false;
    FnView content([&](Canvas&) { return layer_root().child(clicker("content", 0, 0, 400, 300)); });
    // A title bar showing one button: the rest of the layer lets clicks through.
    FnView titlebar([&](Canvas&) {
        Element bar = box("titlebar", 0, 0, 400, 40);
        bar.bg({0, 0, 0.5f, 1});
        return layer_root().child(bar.child(clicker("close", 360, 5, 30, 30)));
    });
    FnView modals([&](Canvas&) {
        Element root = layer_root();
        if (modal_open) root.child(clicker("backdrop", 0, 0, 400, 300));
        return root;
    });
    f.canvas->set_layers({&content, &titlebar, &modals});
    f.settle();

    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, f.centre_of("close"));
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {},
                      QPoint(100, 20));  // on the bar, no listener
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(clicks, (std::vector<std::string>{"close", "content", "content"}));

    modal_open = true;
    modals.notify();
    f.settle();
    clicks.clear();
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, QPoint(375, 20));
    QTest::mouseClick(f.canvas.get(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(clicks, (std::vector<std::string>{"backdrop", "backdrop"}));

    // A press on one element and a release on another click neither.
    modal_open = false;
    modals.notify();
    f.settle();
    clicks.clear();
    QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.centre_of("close"));
    QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_TRUE(clicks.empty());
}

TEST(DrawStateTest, ElementStateLivesWhileItsElementRendersInConsecutiveFrames) {
    CanvasFixture f;
    bool show = true;
    FnView view([&](Canvas& window) {
        Element root = layer_root();
        if (show) {
            auto anim = draw::keyed_anim(window, "card-hover", 250, draw::kEaseStandard);
            Element card = box("card", 10, 10, 100, 50);
            draw::on_hover_anim(card, anim);
            card.bg({0, 0, draw::anim_value(anim, window), 1});
            root.child(card);
        }
        return root;
    });
    FnView other([](Canvas&) { return layer_root(); });
    f.canvas->set_layers({&view, &other});
    f.settle();
    ASSERT_TRUE(f.canvas->has_element_state("card-hover"));

    // Another layer's frames keep the cached view's state.
    other.notify();
    f.settle();
    EXPECT_TRUE(f.canvas->has_element_state("card-hover"));
    EXPECT_EQ(view.renders(), 1u);

    // Hovering switches the tween on and keeps rendering until it rests.
    f.hover(f.centre_of("card"));
    f.time.advance(milliseconds(400));
    f.settle();
    const auto anim = f.canvas->element_state<draw::AnimEntity>(
        "card-hover", [] { return static_cast<draw::AnimEntity*>(nullptr); });
    ASSERT_TRUE(anim);
    EXPECT_TRUE(anim->anim().on);
    EXPECT_FLOAT_EQ(anim->anim().value(f.time.now()), 1.0f);

    // Not rendered in a frame: dropped; rendered again: fresh at 0.
    f.hover(QPoint(390, 290));
    show = false;
    view.notify();
    f.settle();
    EXPECT_FALSE(f.canvas->has_element_state("card-hover"));
    show = true;
    view.notify();
    f.settle();
    const auto fresh = f.canvas->element_state<draw::AnimEntity>(
        "card-hover", [] { return static_cast<draw::AnimEntity*>(nullptr); });
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, anim);
    EXPECT_FLOAT_EQ(fresh->anim().to, 0.0f);
}

TEST(DrawFrameTest, IdleWindowDrawsNoFramesAndTweensStopAsking) {
    CanvasFixture f;
    FnView view([](Canvas& window) {
        auto anim = draw::keyed_anim(window, "btn", 250, draw::kEaseStandard);
        Element b = box("btn", 50, 50, 120, 40);
        draw::on_hover_anim(b, anim);
        b.bg({0, 0, 0.2f + 0.5f * draw::anim_value(anim, window), 1});
        return layer_root().child(b);
    });
    FnView quiet([](Canvas&) { return layer_root(); });
    f.canvas->set_layers({&view, &quiet});
    f.settle();

    const auto idle = [&] {
        const auto frames = f.canvas->frames_drawn();
        f.time.advance(std::chrono::seconds(5));
        f.settle();
        return f.canvas->frames_drawn() - frames;
    };
    EXPECT_EQ(idle(), 0u);

    f.hover(f.centre_of("btn"));
    const auto before = f.canvas->frames_drawn();
    for (int i = 0; i < 20; ++i) {
        f.time.advance(milliseconds(16));
        f.settle();
    }
    // One frame per interval while the 250 ms tween runs, then none.
    EXPECT_GE(f.canvas->frames_drawn() - before, 14u);
    EXPECT_EQ(idle(), 0u);
    EXPECT_EQ(quiet.renders(), 1u);

    // The shared clock draws only while a demand holds it.
    draw::AnimClock clock(f.time);
    QObject::connect(&clock, &draw::AnimClock::ticked, &quiet, &View::notify);
    const auto frames_in_a_second = [&] {
        const auto ticking = f.canvas->frames_drawn();
        for (int i = 0; i < 30; ++i) {
            f.time.advance(draw::period_for_rate(30));
            f.settle();
        }
        return f.canvas->frames_drawn() - ticking;
    };
    draw::Demand halo = clock.demand();
    halo.set(30u);
    EXPECT_EQ(frames_in_a_second(), 30u);
    halo.clear();
    EXPECT_EQ(idle(), 0u);

    // Two holders: the window draws until the last of them lets go, whether it
    // clears its hold or is dropped with it.
    halo.set(30u);
    {
        draw::Demand spinner = clock.demand();
        spinner.set(30u);
        halo.clear();
        EXPECT_EQ(frames_in_a_second(), 30u);
    }
    EXPECT_EQ(idle(), 0u);
}

// A layer is laid out again only when its view or a view it shows has new
// output; the others keep their layout, and what they draw stays put.
TEST(DrawFrameTest, OnlyLayersWithNewOutputAreLaidOutAgain) {
    CanvasFixture f;
    FnView shown([](Canvas&) { return box("shown", 10, 10, 30, 30).bg({0, 0, 1, 1}); });
    FnView bottom([&](Canvas&) {
        return layer_root().child(box("slot", 100, 100, 80, 80).child(view_slot(shown)));
    });
    float top_x = 200.0f;
    FnView top([&](Canvas&) { return layer_root().child(box("top", top_x, 20, 50, 50)); });
    f.canvas->set_layers({&bottom, &top});
    f.settle();
    const auto layouts = [&] { return f.canvas->layer_layouts(); };

    std::uint64_t before = layouts();
    top_x = 220.0f;
    top.notify();
    f.settle();
    EXPECT_EQ(layouts(), before + 1) << "only the top layer";
    EXPECT_EQ(f.canvas->bounds_of("top")->left(), 220.0);
    EXPECT_EQ(f.canvas->bounds_of("shown")->topLeft(), QPointF(110, 110));

    before = layouts();
    shown.notify();
    f.settle();
    EXPECT_EQ(layouts(), before + 1) << "the layer showing the view";
    EXPECT_EQ(f.canvas->bounds_of("shown")->topLeft(), QPointF(110, 110));

    // A frame that changes no output lays out nothing and paints nothing.
    before = layouts();
    f.canvas->schedule_frame();
    f.settle();
    EXPECT_EQ(layouts(), before);
    EXPECT_TRUE(f.canvas->last_damage().isEmpty());
    EXPECT_EQ(f.canvas->bounds_of("slot")->topLeft(), QPointF(100, 100));

    // A new size lays out every layer.
    before = layouts();
    f.canvas->resize(420, 300);
    f.settle();
    EXPECT_EQ(layouts(), before + 2);
}

// Live colours are read when painting: a change of them repaints the text
// alone, without rendering its view or laying it out again.
TEST(DrawFrameTest, LiveTextColoursRepaintOnlyTheirText) {
    CanvasFixture f;
    const Hsla red{0.0f, 1.0f, 0.5f, 1.0f};
    const Hsla blue{2.0f / 3.0f, 1.0f, 0.5f, 1.0f};
    auto colour = std::make_shared<Hsla>(red);
    const std::string word = "ШШШШ";
    FnView view([&](Canvas&) {
        std::vector<TextRun> runs = font_runs(word, 700.0f, Hsla{0, 0, 1, 1});
        for (auto& run : runs) {
            run.live = std::make_shared<const LiveRunColours>(
                [colour](Canvas&, TextRun& r) { r.colour = *colour; });
        }
        Element text = wrapped_text(word, std::move(runs));
        text.id("live").text_size(24.0f).line_height(32.0f);
        Element column = box("column", 20, 20, 200, 40);
        column.flex_col().child(std::move(text));
        return layer_root()
            .child(std::move(column))
            .child(box("other", 300, 200, 40, 40).bg({0, 0, 1, 1}));
    });
    f.canvas->set_layers({&view});
    f.settle();
    const QRectF text = *f.canvas->bounds_of("live");
    // Pixels of the text's box in about this colour.
    const auto count = [&](QColor want) {
        int n = 0;
        for (int y = static_cast<int>(text.top()); y < static_cast<int>(text.bottom()); ++y) {
            for (int x = static_cast<int>(text.left()); x < static_cast<int>(text.right()); ++x) {
                n += testing::colour_near(testing::pixel_at(f.canvas->scene(), QPointF(x, y)), want,
                                          24)
                         ? 1
                         : 0;
            }
        }
        return n;
    };
    EXPECT_GT(count(Qt::red), 20);
    EXPECT_EQ(count(Qt::blue), 0);

    const auto renders = view.renders();
    const auto layouts = f.canvas->layer_layouts();
    *colour = blue;
    f.canvas->schedule_frame();
    f.settle();
    EXPECT_GT(count(Qt::blue), 20);
    EXPECT_EQ(count(Qt::red), 0);
    EXPECT_EQ(view.renders(), renders);
    EXPECT_EQ(f.canvas->layer_layouts(), layouts);
    const QRect damage = f.canvas->last_damage().boundingRect();
    EXPECT_TRUE(damage.contains(text.toAlignedRect()));
    EXPECT_FALSE(damage.intersects(QRect(300, 200, 40, 40)));

    // The same colours again: nothing to paint.
    f.canvas->schedule_frame();
    f.settle();
    EXPECT_TRUE(f.canvas->last_damage().isEmpty());
}

// A paint box with a live key is painted again when the key changes, and
// only then, without rendering its view.
TEST(DrawFrameTest, LivePaintKeysRepaintOnlyTheirBox) {
    CanvasFixture f;
    auto shade = std::make_shared<float>(0.2f);
    int paints = 0;
    FnView view([&](Canvas&) {
        Element fill = paint_box(
            [shade, &paints](PaintCx& cx, const QRectF& bounds) {
                ++paints;
                cx.paint_quad({bounds, Corners{}, Hsla{0, 0, *shade, 1}});
            },
            "fill");
        fill.node()->live_paint_key = [shade](Canvas&) { return paint_key("shade", *shade); };
        fill.id("shade").absolute().left(px(20)).top(px(20)).w(px(60)).h(px(40));
        return layer_root()
            .child(std::move(fill))
            .child(box("other", 300, 200, 40, 40).bg({0, 0, 1, 1}));
    });
    f.canvas->set_layers({&view});
    f.settle();
    const auto renders = view.renders();
    const int before = paints;
    f.canvas->schedule_frame();
    f.settle();
    EXPECT_EQ(paints, before) << "same key: not painted";

    *shade = 0.8f;
    f.canvas->schedule_frame();
    f.settle();
    EXPECT_EQ(paints, before + 1);
    EXPECT_EQ(view.renders(), renders);
    EXPECT_GT(testing::pixel_at(f.canvas->scene(), QPointF(50, 40)).lightness(), 180);
    EXPECT_FALSE(f.canvas->last_damage().boundingRect().intersects(QRect(300, 200, 40, 40)));

    // Built again by its view under the same id: its key is compared with the
    // last box's, which painted the same.
    view.notify();
    f.settle();
    EXPECT_EQ(paints, before + 1);
    *shade = 0.4f;
    view.notify();
    f.settle();
    EXPECT_EQ(paints, before + 2);
    EXPECT_LT(testing::pixel_at(f.canvas->scene(), QPointF(50, 40)).lightness(), 140);
}

// A moving layer (a drifting background) repaints nothing that lies under or
// over it: those are kept as pictures until they change themselves, and the
// scene shows what painting it whole shows.
TEST(DrawFrameTest, AMovingLayerRepaintsNothingUnderOrOverIt) {
    CanvasFixture f;
    float glow_x = 40.0f;
    FnView moving([&](Canvas&) {
        return box("glow", glow_x, 60, 160, 160).bg({0.08f, 1.0f, 0.5f, 0.6f}).rounded(40);
    });
    int under_paints = 0;
    int over_paints = 0;
    Hsla over_colour{0.6f, 0.8f, 0.5f, 0.7f};
    FnView root([&](Canvas&) {
        Element under = paint_box(
            [&under_paints](PaintCx& cx, const QRectF& bounds) {
                ++under_paints;
                cx.paint_quad({bounds, Corners{}, Hsla{0.0f, 0.0f, 0.2f, 1.0f}});
            },
            "under");
        under.inset_0();
        Element layer = layer_root();
        layer.moving_layer().child(view_slot(moving));
        Element over = paint_box(
            [&over_paints, over_colour](PaintCx& cx, const QRectF& bounds) {
                ++over_paints;
                cx.paint_quad({bounds, Corners::all(12), over_colour});
            },
            paint_key("over", over_colour.h));
        over.absolute().left(px(100)).top(px(100)).w(px(200)).h(px(100));
        Element root_box = layer_root();
        root_box.overflow_hidden()
            .bg({0.0f, 0.0f, 0.05f, 1.0f})
            .border(3, {0.3f, 1.0f, 0.5f, 1.0f})
            .child(std::move(under))
            .child(std::move(layer))
            .child(std::move(over));
        return root_box;
    });
    f.canvas->set_layers({&root});
    f.settle();
    const qreal scale = f.canvas->devicePixelRatioF();
    const int under_first = under_paints;
    const int over_first = over_paints;
    for (int step = 0; step < 4; ++step) {
        glow_x += 13.5f;
        moving.notify();
        f.settle();
        EXPECT_FALSE(f.canvas->last_damage().isEmpty());
    }
    EXPECT_EQ(under_paints, under_first);
    EXPECT_EQ(over_paints, over_first);
    const QImage split = f.canvas->scene().copy();
    // Composing the pictures rounds differently from painting in one go: by a level or two.
    EXPECT_LE(largest_difference(split, f.canvas->render_image(scale)), 2);

    // A change over the layer is painted into its picture, and the scene follows.
    over_colour = {0.3f, 0.8f, 0.5f, 0.9f};
    root.notify();
    f.settle();
    EXPECT_GT(over_paints, over_first + 1);
    glow_x += 20.0f;
    moving.notify();
    f.settle();
    const int over_after = over_paints;
    glow_x += 20.0f;
    moving.notify();
    f.settle();
    EXPECT_EQ(over_paints, over_after);
    EXPECT_LE(largest_difference(f.canvas->scene().copy(), f.canvas->render_image(scale)), 2);
    // A new size paints the pictures again.
    f.canvas->resize(380, 280);
    f.settle();
    EXPECT_GT(over_paints, over_after);
    EXPECT_LE(largest_difference(f.canvas->scene().copy(), f.canvas->render_image(scale)), 2);
}

// A backdrop picture over all of the window, with nothing painted after it
// under the layer, is what the picture under the layer would hold: the
// picture shows the backdrop's pixels instead of a copy of them.
TEST(DrawFrameTest, APictureUnderTheLayerSharesTheBackdropThatCoversIt) {
    CanvasFixture f;
    const qreal scale = f.canvas->devicePixelRatioF();
    const QSize device = (QSizeF(f.canvas->size()) * scale).toSize();
    QImage backdrop(device, QImage::Format_RGB32);
    for (int y = 0; y < device.height(); ++y) {
        for (int x = 0; x < device.width(); ++x) {
            backdrop.setPixel(x, y, qRgb(x % 256, y % 256, 90));
        }
    }
    f.canvas->resources().assets.adopt("fx/backdrop.png", backdrop);
    float glow_x = 40.0f;
    FnView moving([&](Canvas&) {
        return box("glow", glow_x, 60, 160, 160).bg({0.08f, 1.0f, 0.5f, 0.6f}).rounded(40);
    });
    bool box_over_backdrop = false;
    Hsla over_colour{0.6f, 0.8f, 0.5f, 0.7f};
    FnView root([&](Canvas&) {
        Element picture = image("fx/backdrop.png");
        picture.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
        Element layer = layer_root();
        layer.moving_layer().child(view_slot(moving));
        Element root_box = layer_root();
        root_box.overflow_hidden().bg({0.0f, 0.0f, 0.05f, 1.0f}).child(std::move(picture));
        if (box_over_backdrop)
            root_box.child(box("plain", 20, 20, 120, 80).bg({0.6f, 0.5f, 0.3f, 1.0f}));
        root_box.child(std::move(layer)).child(box("over", 100, 100, 200, 100).bg(over_colour));
        return root_box;
    });
    f.canvas->set_layers({&root});
    f.settle();
    const auto one_picture = static_cast<std::size_t>(f.canvas->scene().sizeInBytes());
    // Shared; then a box painted over the backdrop; then shared again.
    for (const bool box_over : {false, true, false}) {
        box_over_backdrop = box_over;
        root.notify();
        f.settle();
        for (int step = 0; step < 3; ++step) {
            glow_x += 13.5f;
            moving.notify();
            f.settle();
        }
        EXPECT_EQ(f.canvas->split_picture_bytes(), (box_over ? 2 : 1) * one_picture) << box_over;
        EXPECT_LE(largest_difference(f.canvas->scene().copy(), f.canvas->render_image(scale)), 2)
            << box_over;
    }
    // A change over the layer leaves the backdrop shared.
    over_colour = {0.3f, 0.8f, 0.5f, 0.9f};
    root.notify();
    f.settle();
    EXPECT_EQ(f.canvas->split_picture_bytes(), one_picture);
    EXPECT_LE(largest_difference(f.canvas->scene().copy(), f.canvas->render_image(scale)), 2);
}

// A subtree that a clipping box cuts away entirely (a card below the end of
// its list) is not painted at all.
TEST(DrawFrameTest, SubtreesClippedAwayAreNotPainted) {
    CanvasFixture f;
    int hidden_paints = 0;
    int shown_paints = 0;
    float shade = 0.2f;
    FnView view([&](Canvas&) {
        Element list = box("list", 20, 20, 200, 100);
        list.overflow_hidden();
        for (const float top : {10.0f, 150.0f}) {
            int* count = top < 100.0f ? &shown_paints : &hidden_paints;
            Element card = paint_box([count](PaintCx& cx, const QRectF& bounds) {
                ++*count;
                cx.paint_quad({bounds, Corners{}, Hsla{0, 0, 1, 1}});
            });
            card.absolute().left(px(10)).top(px(top)).w(px(150)).h(px(60));
            list.child(std::move(card));
        }
        return layer_root().bg({0, 0, shade, 1}).child(std::move(list));
    });
    f.canvas->set_layers({&view});
    f.settle();
    shade = 0.3f;
    view.notify();
    f.settle();
    EXPECT_GE(shown_paints, 2);
    EXPECT_EQ(hidden_paints, 0);
}

// The first-frame callback waits for a paint that shows a frame, runs once,
// and never inside the paint itself; asked again later, it runs soon.
TEST(DrawFrameTest, FirstFrameCallbackRunsOnceAfterTheFirstShownFrame) {
    VirtualTime time;
    Canvas canvas(time);
    FnView view([](Canvas&) { return layer_root().child(box("b", 0, 0, 10, 10)); });
    canvas.set_layers({&view});
    int runs = 0;
    canvas.on_first_frame([&] { ++runs; });
    canvas.resize(100, 80);
    EXPECT_EQ(runs, 0);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    for (int i = 0; i < 200 && runs == 0; ++i) QTest::qWait(5);
    EXPECT_EQ(runs, 1);
    EXPECT_GT(canvas.frames_drawn(), 0u);

    int later = 0;
    canvas.on_first_frame([&] { ++later; });
    EXPECT_EQ(later, 0) << "queued, not run at once";
    QCoreApplication::processEvents();
    EXPECT_EQ(later, 1);
    canvas.update();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(later, 1);
}

TEST(DrawInputTest, CoveredInputIsHiddenAndDrawnAsASnapshot) {
    CanvasFixture f;
    TextInput input(*f.canvas);
    input.line_edit().setFrame(false);
    input.line_edit().setStyleSheet("QLineEdit { background: rgb(0, 0, 255); color: white; }");
    input.line_edit().setText("hello");
    bool covered = false;
    FnView content([&](Canvas&) {
        Element field = input_box(input);
        field.absolute().left(px(20)).top(px(20)).w(px(200)).h(px(30));
        Element root = layer_root();
        root.bg({0, 0, 0, 1});
        return root.child(field);
    });
    FnView dialog([&](Canvas&) {
        Element root = layer_root();
        if (covered) root.child(box("backdrop", 0, 0, 400, 300).bg({0, 0, 0, 0.5f}).occlude());
        return root;
    });
    f.canvas->set_layers({&content, &dialog});
    f.settle();
    QLineEdit& edit = input.line_edit();
    EXPECT_TRUE(edit.isVisible());
    EXPECT_EQ(edit.geometry(), QRect(20, 20, 200, 30));
    edit.setFocus();
    f.settle();

    covered = true;
    dialog.notify();
    f.settle();
    EXPECT_FALSE(edit.isVisible());
    EXPECT_TRUE(input.covered());
    EXPECT_FALSE(edit.hasFocus());
    // The snapshot (blue) shows under the half-dark backdrop.
    EXPECT_TRUE(testing::colour_near(testing::pixel_at(f.canvas->scene(), {200, 35}),
                                     QColor(0, 0, 128), 3));
    EXPECT_TRUE(
        testing::colour_near(testing::pixel_at(f.canvas->scene(), {300, 35}), QColor(0, 0, 0)));

    // A frame that changes nothing of it paints nothing; new text repaints its box.
    const auto repaint_after = [&](const std::function<void()>& change) {
        change();
        content.notify();
        f.settle();
        return f.canvas->last_damage();
    };
    EXPECT_TRUE(repaint_after([] {}).isEmpty());
    EXPECT_TRUE(repaint_after([&] { edit.setText("bye"); }).contains(QRect(20, 20, 200, 30)));

    covered = false;
    dialog.notify();
    f.settle();
    EXPECT_TRUE(edit.isVisible());
    EXPECT_FALSE(input.covered());
    // Uncovered, the widget shows itself: the scene gives up the snapshot once.
    EXPECT_TRUE(f.canvas->last_damage().contains(QRect(20, 20, 200, 30)));
    EXPECT_TRUE(repaint_after([&] { edit.setText("hello"); }).isEmpty());
}

TEST(DrawInputTest, KeysReachLayerCaptureListenersBeforeTheFocusedInput) {
    CanvasFixture f;
    TextInput input(*f.canvas);
    std::vector<std::string> seen;
    FnView content([&](Canvas&) {
        Element field = input_box(input);
        field.absolute().left(px(20)).top(px(20)).w(px(200)).h(px(30));
        Element root = layer_root();
        root.on_key_down(
            [&](const KeyEvent& key, EventCx& cx) {
                seen.push_back(key.name());
                if (key.name() == "escape" || key.name() == "a") cx.stop_propagation();
            },
            Phase::Capture);
        return root.child(field);
    });
    FnView overlay([&](Canvas&) {
        Element root = layer_root();
        root.on_key_down(
            [&](const KeyEvent& key, EventCx&) { seen.push_back("overlay:" + key.name()); },
            Phase::Capture);
        return root;
    });
    f.canvas->set_layers({&content, &overlay});
    f.settle();
    input.line_edit().setFocus();
    f.settle();
    ASSERT_TRUE(input.line_edit().hasFocus());

    QTest::keyClick(&input.line_edit(), Qt::Key_A);
    QTest::keyClick(&input.line_edit(), Qt::Key_B);
    QTest::keyClick(&input.line_edit(), Qt::Key_Escape);
    EXPECT_EQ(input.line_edit().text(), "b");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "overlay:b", "escape"}));
}

}  // namespace
}  // namespace zm_ui::draw
