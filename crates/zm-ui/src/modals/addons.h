#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "modals/addons_loading.h"
#include "views/view_deps.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/draw/scroll.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/state/addons.h"
#include "zm_ui/state/images.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/state/status.h"

namespace zm_ui::modals::addons {

// What the add-ons dialog reads and starts.
struct AddonsModalDeps {
    QPointer<state::addons::AddonsStore> addons;
    QPointer<state::overlay::OverlayStore> overlay;
    QPointer<state::status::StatusStore> status;
    QPointer<state::images::ImageCache> images;
    // The busy cards' frames.
    QPointer<draw::AnimClock> clock;
    views::PlaySound play_sound;
    // Opens an add-on's page in the browser.
    std::function<void(const std::string& url)> open_page;
    // The shell's rules: the overlay changed (an opening reloads the list),
    // and whether the loading clock runs.
    std::function<void(LoadingWatch&)> follow_overlay;
    std::function<void(LoadingWatch&)> sync_loading;
};

// The list of optional add-ons: a card per add-on with its picture, name,
// author, description and tags, and one button that installs or removes it,
// filling while that runs. Closing it stops nothing: the work is the store's.
class AddonsModal : public draw::View {
    Q_OBJECT

  public:
    AddonsModal(AddonsModalDeps deps, QObject* parent = nullptr);
    ~AddonsModal() override;

    draw::Element render(draw::Canvas& window) override;

    const LoadingWatch& watch() const { return watch_; }
    // Whether the list overflowed its box when last rendered.
    bool overflowing() const { return overflowing_; }
    const std::shared_ptr<draw::ScrollHandle>& scroll() const { return scroll_; }

  private:
    void on_tick();

    std::shared_ptr<const AddonsModalDeps> deps_;
    // The window it was last drawn in: a tick asks it for a frame.
    QPointer<draw::Canvas> window_;
    LoadingWatch watch_;
    std::shared_ptr<draw::ScrollHandle> scroll_ = std::make_shared<draw::ScrollHandle>();
    // The list's overflow and child count as the last render saw them; a
    // frame whose layout disagrees draws once more.
    std::shared_ptr<std::uint64_t> layout_signature_;
    bool overflowing_ = false;
};

}  // namespace zm_ui::modals::addons
