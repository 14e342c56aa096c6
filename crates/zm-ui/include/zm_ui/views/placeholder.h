#pragma once

#include <string>

#include "zm_ui/draw/view.h"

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

}  // namespace zm_ui::views::placeholder
