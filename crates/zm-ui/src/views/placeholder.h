#pragma once

#include <initializer_list>
#include <string>

#include "zm_ui/draw/clock.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/store.h"
#include "zm_ui/views/main_root.h"

namespace zm_ui::views::placeholder {

// Stands in the place of a view of the main window that draws nothing yet: an
// empty box filling its slot that takes no input, so everything below it stays
// reachable.
class PlaceholderView : public draw::View {
    Q_OBJECT

  public:
    explicit PlaceholderView(std::string id, QObject* parent = nullptr);

    draw::Element render(draw::Canvas& window) override;

  private:
    std::string id_;
};

// The element id of a child's box while a stand-in holds its place.
const char* stand_in_id(main_root::Child which);

// One main-screen view still to be built. Like every view it subscribes itself
// to what it shows (the stores its real view will read, and the clock's ticks
// when it will animate), so a notification already reaches only the views
// that show the store.
class ViewStandIn : public PlaceholderView {
    Q_OBJECT

  public:
    ViewStandIn(main_root::Child which, std::initializer_list<Store*> shows,
                draw::AnimClock* clock = nullptr, QObject* parent = nullptr);
};

}  // namespace zm_ui::views::placeholder
