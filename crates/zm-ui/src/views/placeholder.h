#pragma once

#include <string>

#include "zm_ui/draw/view.h"
#include "zm_ui/views/main_root.h"

namespace zm_ui {
class AppContext;
}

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

// One main-screen view still to be built. Like every view it subscribes itself
// to what it shows (the stores its real view will read), so a notification
// already reaches only the views that show the store.
class ViewStandIn : public PlaceholderView {
    Q_OBJECT

  public:
    ViewStandIn(AppContext& app, main_root::Child which, QObject* parent = nullptr);
};

}  // namespace zm_ui::views::placeholder
