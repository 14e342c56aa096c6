#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../draw/draw_support.h"
#include "../recording_audio_output.h"
#include "../shell/fake_platform.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/app_context.h"
#include "zm_ui/draw/text_input.h"
#include "zm_ui/modals/layer.h"
#include "zm_ui/views/main_root.h"

namespace zm_ui::views::testing {

// The fake core of a view test, made before the test's base class takes it.
struct FakeBackendHolder {
    std::shared_ptr<zm_test::FakeBackend> backend_ = std::make_shared<zm_test::FakeBackend>();
};

using modals::ModalKind;
using views::main_root::Child;

// Saves a screenshot as a test artefact for people to look at.
void save_screenshot(const QImage& image, std::string_view name);

// A dialog of a kind still to be built: a darkening backdrop and a card of
// `width`. The backdrop closes it (through close_modal) unless told not to;
// `list_open` is a dropdown inside it that a dismiss handler may close first.
class StandInDialog : public draw::View {
  public:
    StandInDialog(AppContext& app, ModalKind kind, float width, bool backdrop_closes = true);
    draw::Element render(draw::Canvas& window) override;

    bool list_open = false;

  private:
    AppContext& app_;
    ModalKind kind_;
    float width_;
    bool backdrop_closes_;
};

// A box filling its slot in one colour that records clicks under its name;
// switched off it draws nothing and takes nothing.
class Probe : public draw::View {
  public:
    Probe(std::string name, QColor colour, std::vector<std::string>& clicks)
        : name_(std::move(name)), colour_(colour), clicks_(&clicks) {}
    draw::Element render(draw::Canvas& window) override;
    void set_on(bool on) {
        on_ = on;
        notify();
    }

  private:
    std::string name_;
    QColor colour_;
    std::vector<std::string>* clicks_;
    bool on_ = true;
};

// A stand-in for the play panel: a clickable panel with a text input.
class InputPanel : public draw::View {
  public:
    InputPanel(draw::Canvas& window, std::vector<std::string>& clicks);
    draw::Element render(draw::Canvas& window) override;

    draw::TextInput input;

  private:
    std::vector<std::string>* clicks_;
};

// Records the key presses that reach a widget's own handling (after the
// application's filters).
class KeySpy : public QObject {
  public:
    explicit KeySpy(QObject& target) { target.installEventFilter(this); }
    std::vector<int> keys;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The main window's root view on a 1000 × 700 canvas with every store, a
// recording sound output and the fake platform, on a virtual clock.
class ViewsTest : public ::testing::Test {
  protected:
    // Stores on `backend` (none: the stores never reach a core).
    explicit ViewsTest(std::shared_ptr<zm_core::LauncherBackend> backend = nullptr);
    ~ViewsTest() override;

    AppContext& app() { return *app_; }
    draw::Canvas& canvas() { return *fixture_.canvas; }
    main_root::MainRoot& root() { return *root_; }
    state::overlay::OverlayStore& overlay() { return *app_->stores().overlay; }

    void settle() { fixture_.settle(); }
    void advance(std::chrono::nanoseconds by) {
        fixture_.time.advance(by);
        settle();
    }
    void click(QPoint point);
    void click(std::string_view id) { click(fixture_.centre_of(id)); }
    // Moves the pointer straight to the canvas (QTest moves the system cursor,
    // which the offscreen screen clips at two pixels per point).
    void hover(QPoint point);
    void hover(std::string_view id) { hover(fixture_.centre_of(id)); }
    // Escape to whatever has the keyboard focus (the canvas when nothing has).
    void press_escape();
    // Sounds played so far.
    std::size_t sounds_played() const { return played_->size(); }
    // The open dialogs, lowest first.
    std::vector<ModalKind> open_kinds();
    // Opens dialogs in the order given.
    void open(const std::vector<ModalKind>& kinds);
    // Puts a stand-in in the kind's place and returns it.
    StandInDialog& stand_in(ModalKind kind, float width = 360.0f, bool backdrop_closes = true);

    zm_ui::testing::FakePlatform platform_;
    draw::testing::CanvasFixture fixture_{QSize(1000, 700)};
    zm_test::RecordingAudioOutput::Record played_ =
        std::make_shared<std::vector<zm_test::PlayedSound>>();
    std::unique_ptr<AppContext> app_;
    std::unique_ptr<main_root::MainRoot> root_;
};

}  // namespace zm_ui::views::testing
