/*
 * Builds the launcher's root view on a test canvas and gives tests the means to drive it: pointer
 * and key input, opening dialogs, and simple views that stand in for real ones. The fixture makes
 * the app context and its stores first, then the root view on top of them, and takes them down in
 * reverse. The input helpers settle the canvas after each event, so a test can check the result at
 * once. The simple views report clicks through a vector that the test owns.
 */
#include "views_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include "draw/colour.h"
#include "draw/widgets.h"
#include "views/header.h"
#include "zm_ui/assets.h"
#include "zm_ui/assets_fonts.h"
#include "zm_ui/sounds.h"

namespace zm_ui::views::testing {

namespace {

// Colour channels are passed as 0 to 255 but alpha as 0 to 1, so opaque red becomes {255, 0, 0,
// 1.0}.
draw::Hsla hsla_of(QColor c) {
    return draw::Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                     static_cast<std::uint8_t>(c.blue()), static_cast<float>(c.alphaF())}
        .hsla();
}

}  // namespace

void save_screenshot(const QImage& image, std::string_view name) {
    QDir().mkpath(ZM_UI_VIEWS_ARTIFACTS);
    // The size is passed along because a string_view need not end in a null character.
    image.save(QString(ZM_UI_VIEWS_ARTIFACTS) + "/" + QString::fromUtf8(name.data(), name.size()) +
               ".png");
}

StandInDialog::StandInDialog(AppContext& app, ModalKind kind, float width, bool backdrop_closes)
    : app_(app), kind_(kind), width_(width), backdrop_closes_(backdrop_closes) {}

draw::Element StandInDialog::render(draw::Canvas&) {
    const std::string name(modals::kind_name(kind_));
    draw::Element backdrop = draw::div();
    backdrop.id(name + "-overlay").inset_0().bg(draw::Rgb::hex(0x000000, 0.8f).hsla());
    if (backdrop_closes_) {
        // The handler captures the context and the kind, not the dialog, so it does not rely on
        // this object still being there when the click comes.
        AppContext* app = &app_;
        const ModalKind kind = kind_;
        backdrop.on_click([app, kind](const draw::MouseEvent&, draw::EventCx&) {
            modals::close_modal(*app, kind);
        });
    } else {
        // With no click handler the backdrop is marked as occluding instead, and a click beside
        // the card does not close the dialog.
        backdrop.occlude();
    }
    draw::Element card = draw::modal_card(name + "-card", width_);
    card.child(draw::text(list_open ? name + " (list open)" : name));
    return draw::modal_frame(backdrop, card);
}

draw::Element Probe::render(draw::Canvas&) {
    draw::Element box = draw::div();
    box.id(name_).size_full();
    // Switched off, the box keeps its id and size but has neither a background nor a click
    // handler.
    if (!on_) return box;
    // The handler holds a bare pointer to the test's vector, which must outlive the view.
    auto* clicks = clicks_;
    box.bg(hsla_of(colour_))
        .on_click([clicks, name = name_](const draw::MouseEvent&, draw::EventCx&) {
            clicks->push_back(name);
        });
    return box;
}

InputPanel::InputPanel(draw::Canvas& window, std::vector<std::string>& clicks)
    : input(window), clicks_(&clicks) {
    input.line_edit().setText("Steve");
}

draw::Element InputPanel::render(draw::Canvas&) {
    draw::Element field = draw::input_box(input);
    // A fixed place for tests to aim at: x from 24 to 336 and y from 200 to 244 within the panel,
    // with the centre at (180, 222).
    field.absolute().left(draw::px(24)).top(draw::px(200)).w(draw::px(312)).h(draw::px(44));
    draw::Element panel = draw::div();
    auto* clicks = clicks_;
    panel.id("panel-probe")
        .size_full()
        .bg(draw::Rgb::hex(0x151515).hsla())
        .on_click([clicks](const draw::MouseEvent&, draw::EventCx&) { clicks->push_back("panel"); })
        .child(field);
    return panel;
}

// Returning false lets the event go on to the widget, so spying does not change what a key does.
bool KeySpy::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
    return false;
}

ViewsTest::ViewsTest(std::shared_ptr<zm_core::LauncherBackend> backend) {
    // A static, so the fonts are registered once per process, by the first test that builds the
    // fixture.
    static const bool fonts = [] { return assets::register_fonts() > 0; }();
    (void)fonts;
    app_ = std::make_unique<AppContext>(platform_, fixture_.time);
    app_->set_copyright_notice("© 2026 Zelmora");
    app_->set_support_contacts({"@zelmora_help", "zelmora.help"});
    create_stores(*app_, std::move(backend));
    // Held still: a drifting glow would draw frames in every test. The
    // background's own tests switch it on.
    app_->stores().background->set_animation_off(true);
    // The sound output writes into the same record that sounds_played() counts.
    app_->set_sounds(
        sound::open_output(zm_test::RecordingAudioOutput::opener(played_), assets::get));
    canvas().set_asset_source(
        [](std::string_view path) { return assets::EmbeddedAssets{}.load(path); });
    root_ = std::make_unique<main_root::MainRoot>(canvas(), *app_);
    // The canvas gets a bare pointer; root_ remains the owner.
    canvas().set_layers({root_.get()});
    settle();
    // The header's logo is made on a thread of its own: it lands before a test
    // starts counting renders.
    if (auto* header = dynamic_cast<header::HeaderView*>(&root_->child(Child::Header))) {
        header->wait_for_decode();
        settle();
    }
}

ViewsTest::~ViewsTest() {
    // The canvas must let go of the root view before it is destroyed, and the view before the
    // context it refers to. The last settle runs while the platform and the canvas still exist, as
    // members are destroyed after this body.
    canvas().set_layers({});
    root_.reset();
    app_.reset();
    settle();
}

void ViewsTest::click(QPoint point) {
    QTest::mouseClick(&canvas(), Qt::LeftButton, {}, point);
    settle();
}

void ViewsTest::hover(QPoint point) {
    QMouseEvent move(QEvent::MouseMove, QPointF(point), canvas().mapToGlobal(QPointF(point)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas(), &move);
    settle();
}

void ViewsTest::press_escape() {
    // There may be no focused widget, in which case the key goes to the canvas.
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : &canvas(), Qt::Key_Escape);
    settle();
}

std::vector<ModalKind> ViewsTest::open_kinds() {
    const auto& open = overlay().open_modals();
    return {open.begin(), open.end()};
}

void ViewsTest::open(const std::vector<ModalKind>& kinds) {
    // Settles once after the last dialog, not between them.
    for (const ModalKind kind : kinds) overlay().open(kind);
    settle();
}

StandInDialog& ViewsTest::stand_in(ModalKind kind, float width, bool backdrop_closes) {
    auto dialog = std::make_unique<StandInDialog>(app(), kind, width, backdrop_closes);
    // Taken before the pointer is moved away. The reference is good only until the slot is given
    // another dialog.
    StandInDialog& ref = *dialog;
    root().modals().set_dialog(kind, std::move(dialog));
    return ref;
}

}  // namespace zm_ui::views::testing
