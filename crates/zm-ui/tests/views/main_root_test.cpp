#include <QApplication>
#include <QTest>
#include <set>
#include <string>

#include "../draw/draw_support.h"
#include "draw/colour.h"
#include "views_support.h"
#include "zm_ui/assets_fonts.h"
#include "zm_ui/main_window.h"
#include "zm_ui/windows.h"

namespace zm_ui::views::testing {
namespace {

using draw::testing::colour_near;
using draw::testing::pixel_at;

using ViewsMainRootTest = ViewsTest;

// Reads the direct children of a built element, without painting. Children are listed bottom
// first, since later ones are drawn on top.
std::vector<std::string> child_ids(const draw::Element& element) {
    std::vector<std::string> ids;
    for (const auto& child : element.node()->children) ids.push_back(child->id);
    return ids;
}

TEST_F(ViewsMainRootTest, LayersStackInTheirFixedOrder) {
    EXPECT_EQ(child_ids(root().render(canvas())),
              (std::vector<std::string>{"main-backdrop", "background-layer", "top-scrim",
                                        "content-column", "halo-layer", "version-corner-layer",
                                        "titlebar-layer", "offline-banner-layer", "modal-layer",
                                        "toast-layer", "crash-notice-layer"}));

    // A clickable probe in every slot under one point: the topmost switched-on
    // probe takes the click and shows its colour; switched off, each lets the
    // click through to the next one down.
    struct Slot {
        Child child;
        const char* name;
        QColor colour;
    };
    // Listed topmost first, the reverse of the render order above. The header stands for the
    // content column, and the modal layer has no entry because no dialog is open.
    const Slot stack[] = {
        {Child::CrashNotice, "crash", QColor(200, 0, 0)},
        {Child::Toasts, "toasts", QColor(0, 200, 0)},
        {Child::OfflineBanner, "banner", QColor(0, 0, 200)},
        {Child::Titlebar, "titlebar", QColor(200, 200, 0)},
        {Child::VersionCorner, "corner", QColor(0, 200, 200)},
        {Child::Halo, "halo", QColor(200, 0, 200)},
        {Child::Header, "header", QColor(100, 100, 100)},
        {Child::Background, "background", QColor(50, 50, 150)},
    };
    std::vector<std::string> clicks;
    // The root owns the probes after replace_child; these pointers are kept to switch them off
    // later.
    std::vector<Probe*> probes;
    for (const Slot& slot : stack) {
        auto probe = std::make_unique<Probe>(slot.name, slot.colour, clicks);
        probes.push_back(probe.get());
        root().replace_child(slot.child, std::move(probe));
    }
    settle();
    const QPoint point(100, 50);  // inside the header row
    for (std::size_t i = 0; i < std::size(stack); ++i) {
        // Emptied each round, so the comparison below fails if a lower probe also receives the
        // click.
        clicks.clear();
        click(point);
        EXPECT_EQ(clicks, std::vector<std::string>{stack[i].name});
        if (stack[i].child != Child::Background) {  // the scrim darkens the background
            EXPECT_TRUE(colour_near(pixel_at(canvas().scene(), point), stack[i].colour))
                << stack[i].name;
        }
        // Switching off the probe just checked exposes the next one in the list for the following
        // round.
        probes[i]->set_on(false);
        settle();
    }
    clicks.clear();
    // With every probe off, the click must fall through the whole stack without being recorded.
    click(point);
    EXPECT_TRUE(clicks.empty());
}

TEST_F(ViewsMainRootTest, RowsColumnsAndLayersHaveTheirFixedGeometry) {
    // The numbers add up: the header ends at 24 + 60 = 84, the body starts 28 lower at 112 and
    // ends at 644, where the footer begins. Across, the news column ends at 584, a gap of 24 leads
    // to 608, and 608 + 360 = 968 leaves the same 32 px margin as on the left.
    const struct {
        const char* id;
        QRectF bounds;
    } cases[] = {
        {"launcher-root", {0, 0, 1000, 700}},      {"main-backdrop", {0, 0, 1000, 700}},
        {"top-scrim", {0, 0, 1000, 160}},          {"content-column", {0, 0, 1000, 700}},
        {"header-row", {32, 24, 936, 60}},         {"header-view", {32, 24, 936, 60}},
        {"body-row", {32, 112, 936, 532}},         {"news-column", {32, 112, 552, 532}},
        {"news-section", {32, 112, 552, 532}},     {"play-column", {608, 112, 360, 532}},
        {"play-panel", {608, 112, 360, 532}},      {"footer-row", {32, 644, 936, 32}},
        {"footer-view", {32, 644, 936, 32}},       {"background-layer", {0, 0, 1000, 700}},
        {"halo-layer", {0, 0, 1000, 700}},         {"version-corner-layer", {0, 0, 1000, 700}},
        {"titlebar-layer", {0, 0, 1000, 700}},     {"offline-banner-layer", {0, 0, 1000, 700}},
        {"modal-layer", {0, 0, 1000, 700}},        {"toast-layer", {0, 0, 1000, 700}},
        {"crash-notice-layer", {0, 0, 1000, 700}}, {"crash-notice-view", {0, 0, 1000, 700}},
    };
    for (const auto& c : cases) {
        const auto bounds = canvas().bounds_of(c.id);
        // Stops the test before an empty result is dereferenced on the next line.
        ASSERT_TRUE(bounds.has_value()) << c.id;
        EXPECT_EQ(*bounds, c.bounds) << c.id;
    }
    // The window background and the darkest point of the scrim over the backdrop.
    const QImage& scene = canvas().scene();
    // The scene image is measured in device pixels, so the window size is multiplied by the
    // screen's scale.
    EXPECT_EQ(scene.size(), QSize(1000, 700) * canvas().devicePixelRatioF());
    // y = 2 lies under the 160 px scrim and y = 400 lies below it, so the first must be darker.
    EXPECT_LT(pixel_at(scene, {500, 2}).lightness(), pixel_at(scene, {500, 400}).lightness());
}

TEST_F(ViewsMainRootTest, AStoreNotificationRedrawsOnlyTheViewsThatShowIt) {
    const auto& s = app().stores();
    const struct {
        Store* store;
        std::vector<Child> redrawn;
    } cases[] = {
        {s.app_info, {Child::VersionCorner}},
        {s.offline, {Child::OfflineBanner}},
        {s.status, {Child::Play, Child::Halo}},
        {s.news, {Child::News}},
        {s.overlay, {Child::Toasts, Child::CrashNotice}},
    };
    for (const auto& c : cases) {
        // Counts are taken for every child, including those not expected to redraw, so an unwanted
        // subscription fails the test as well as a missing one.
        std::vector<std::uint64_t> before;
        for (std::size_t i = 0; i < main_root::kChildren; ++i) {
            before.push_back(root().child(static_cast<Child>(i)).renders());
        }
        // The signal is sent by hand with no change of data, so the test covers who listens, not
        // what the store holds.
        emit c.store->changed();
        settle();
        for (std::size_t i = 0; i < main_root::kChildren; ++i) {
            const auto which = static_cast<Child>(i);
            const bool want =
                std::find(c.redrawn.begin(), c.redrawn.end(), which) != c.redrawn.end();
            // Exactly one render is expected: a view that draws twice for a single notification
            // fails too.
            EXPECT_EQ(root().child(which).renders() - before[i], want ? 1u : 0u)
                << c.store->metaObject()->className() << " child " << i;
        }
    }
    // One render since the start of the test means that no store makes the root rebuild its whole
    // tree.
    EXPECT_EQ(root().renders(), 1u);
}

TEST_F(ViewsMainRootTest, AnIdleWindowDrawsNoFrames) {
    const auto frames = canvas().frames_drawn();
    // Ten seconds of virtual time would expose a forgotten animation, either as extra frames or as
    // a timer still pending below.
    advance(std::chrono::seconds(10));
    EXPECT_EQ(canvas().frames_drawn(), frames);
    EXPECT_EQ(fixture_.time.pending(), 0u);
    EXPECT_TRUE(canvas().hasFocus()) << "the root holds the keyboard focus";
}

TEST_F(ViewsMainRootTest, ClicksMissingEveryHigherLayerReachTheContent) {
    std::vector<std::string> clicks;
    auto panel = std::make_unique<InputPanel>(canvas(), clicks);
    root().replace_child(Child::Play, std::move(panel));
    // A title bar that shows one button at the top right.
    struct Titlebar : draw::View {
        std::vector<std::string>* clicks;
        draw::Element render(draw::Canvas&) override {
            draw::Element close = draw::div();
            close.id("titlebar-close")
                .absolute()
                .top(draw::px(8))
                .right(draw::px(8))
                .w(draw::px(24))
                .h(draw::px(24))
                .bg(draw::Rgb::hex(0xef4444).hsla())
                .on_click([c = clicks](const draw::MouseEvent&, draw::EventCx&) {
                    // The handler holds a copy of the pointer to the list, not the view, so it
                    // depends only on the list staying alive.
                    c->push_back("close");
                });
            draw::Element bar = draw::div();
            bar.size_full().child(close);
            return bar;
        }
    };
    auto titlebar = std::make_unique<Titlebar>();
    // Must be set before the view is drawn, because render() copies this pointer into the click
    // handler.
    titlebar->clicks = &clicks;
    root().replace_child(Child::Titlebar, std::move(titlebar));
    settle();

    click("titlebar-close");
    click(QPoint(700, 130));  // the panel, under the empty part of every layer
    click(QPoint(700, 20));   // the title bar's layer away from its button: nothing there
    EXPECT_EQ(clicks, (std::vector<std::string>{"close", "panel"}));

    // A dialog's backdrop takes what the content would have had.
    stand_in(ModalKind::Support);
    open({ModalKind::Support});
    clicks.clear();
    // The same spot reached the panel a moment ago; now the click closes the dialog and must not
    // be passed on as well.
    click(QPoint(700, 130));
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(open_kinds().empty()) << "the backdrop closed the dialog";
    // With the dialog gone the spot belongs to the panel again, so the backdrop leaves nothing
    // behind that blocks input.
    click(QPoint(700, 130));
    EXPECT_EQ(clicks, std::vector<std::string>{"panel"});
}

TEST(ViewsMainWindowTest, TheMainWindowDrawsTheRootViewAtBothScales) {
    zm_ui::testing::FakePlatform platform;
    draw::VirtualTime time;
    AppContext app(platform, time);
    // There is no backend, so the stores get no data and the window is drawn in its empty state.
    create_stores(app, nullptr);
    assets::register_fonts();
    MainWindow window(app);
    window.resize(1000, 700);
    window.show();
    // This test has no fixture to settle the window, so it runs the event loop a few times to get
    // it laid out and drawn.
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    ASSERT_NE(window.root_view(), nullptr);
    EXPECT_EQ(window.root()->objectName(), "main-root");
    EXPECT_EQ(window.root()->bounds_of("launcher-root"), QRectF(0, 0, 1000, 700));
    EXPECT_TRUE(window.root()->hasFocus()) << "the root holds the keys from the start";
    // render_image() takes the scale as an argument, so both sizes are checked whatever the
    // density of the screen.
    for (const qreal scale : {1.0, 2.0}) {
        const QImage image = window.root()->render_image(scale);
        EXPECT_EQ(image.size(), QSize(1000, 700) * scale);
        save_screenshot(image, scale == 1.0 ? "main-empty-x1" : "main-empty-x2");
    }
}

}  // namespace
}  // namespace zm_ui::views::testing

namespace zm_ui::views::testing {
namespace {

using ViewsFrameTest = ViewsTest;

using draw::testing::largest_difference;

TEST_F(ViewsFrameTest, PartialRepaintsLeaveTheSceneAFullFrameWouldDraw) {
    const qreal scale = canvas().devicePixelRatioF();
    stand_in(ModalKind::Settings, 600);
    // The steps run in order on one window, each starting from the state the last one left, so
    // reordering them changes what is tested.
    const std::function<void()> steps[] = {
        [&] { open({ModalKind::Settings}); },
        [&] {
            overlay().confirm("Сбросить?", "Будет использована папка по умолчанию.", "Да", "Нет");
        },
        [&] { hover("confirm-ok"); },
        // Mid-tween, in whole frames, so the last frame shows the present.
        [&] { advance(6 * draw::Canvas::kFrameInterval); },
        [&] { advance(std::chrono::milliseconds(300)); },
        [&] { hover("confirm-cancel"); },
        [&] { advance(7 * draw::Canvas::kFrameInterval); },
        [&] { click("confirm-cancel"); },
        [&] { hover(QPoint(990, 690)); },
        // The Play button lifts under a growing shadow over the panel's cards.
        [&] { hover("play-btn"); },
        [&] { advance(5 * draw::Canvas::kFrameInterval); },
        [&] { hover(QPoint(990, 690)); },
        [&] { advance(9 * draw::Canvas::kFrameInterval); },
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        steps[i]();
        settle();
        // Damage and scene are read before render_image() paints the whole window for the
        // comparison. The copy keeps the partly repainted pixels apart from any later painting.
        const QRect damage = canvas().last_damage().boundingRect();
        const QImage scene = canvas().scene().copy();
        // A difference of up to 2 is accepted; anything larger means that a partial repaint left
        // stale pixels.
        EXPECT_LE(largest_difference(scene, canvas().render_image(scale)), 2) << "step " << i;
        settle();  // the frame after a full render paints everything again
        // Step 3 is the one six frames into the hover on confirm-ok. Its damage must stay below
        // 700000 / 4 = 175000 square pixels.
        if (i == 3) {
            EXPECT_LT(damage.width() * damage.height(), 1000 * 700 / 4)
                << "a hover frame repaints around its button only";
        }
    }
}

}  // namespace
}  // namespace zm_ui::views::testing
