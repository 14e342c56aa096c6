#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/modals/layer.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::views::play {
class DotAnchor;
}

namespace zm_ui::views::main_root {

// The views of the main screen that the root owns, in the order it creates them
// (the modal layer comes between the offline banner and the toasts). A new
// view goes before `Count`, which counts them.
enum class Child : std::uint8_t {
    Background,
    Titlebar,
    Header,
    News,
    Play,
    Footer,
    VersionCorner,
    Halo,
    OfflineBanner,
    Toasts,
    CrashNotice,
    Count,
};
inline constexpr std::size_t kChildren = static_cast<std::size_t>(Child::Count);

// Element ids of the root's own boxes.
inline constexpr const char* kRootId = "launcher-root";

// The root view of the main window (1000 × 700): it creates every view of the
// main screen and the modal layer once, handing each the stores, clock and
// commands it uses (each subscribes itself to what it shows),
// holds the keyboard focus, and draws them all as one tree: backdrop image,
// background, top scrim, the content column (header, news and play columns,
// footer), then the full-window layers halo, version corner, title bar,
// offline banner, dialogs, toasts and crash notice, each above the ones
// before. Escape closes the topmost closable dialog before the focused input
// sees the key.
class MainRoot : public draw::View {
    Q_OBJECT

  public:
    MainRoot(draw::Canvas& window, AppContext& app, QObject* parent = nullptr);
    ~MainRoot() override;

    draw::Element render(draw::Canvas& window) override;

    draw::View& child(Child which) const;
    // Puts another view in a child's place (views that replace a stand-in, and
    // tests).
    void replace_child(Child which, std::unique_ptr<draw::View> view);
    modals::layer::ModalLayer& modals() const { return *modals_; }
    // Where the play panel's status dot is, for the view that pulses over it.
    const std::shared_ptr<play::DotAnchor>& dot_anchor() const { return dot_anchor_; }

  private:
    void start_background(AppContext& app);

    AppContext& app_;
    std::shared_ptr<play::DotAnchor> dot_anchor_;
    std::array<std::unique_ptr<draw::View>, kChildren> children_;
    std::unique_ptr<modals::layer::ModalLayer> modals_;
};

// What Escape does on the main window: runs a pending close action, else lets
// the open dialogs' dismiss handlers take it (topmost first), else closes the
// topmost dialog that Escape may close (never the progress dialog; nothing
// while an uninstall runs in the topmost). True when the key was used.
bool dismiss_top(draw::Canvas& window, AppContext& app, modals::layer::ModalLayer& layer);

}  // namespace zm_ui::views::main_root
