#pragma once

#include <string>

#include "zm_ui/draw/view.h"

namespace zm_ui::views::placeholder {

// An empty box filling its slot that takes no input, so everything below it
// stays reachable: what a test puts in a view's place.
class PlaceholderView : public draw::View {
    Q_OBJECT

  public:
    explicit PlaceholderView(std::string id, QObject* parent = nullptr);

    draw::Element render(draw::Canvas& window) override;

  private:
    std::string id_;
};

}  // namespace zm_ui::views::placeholder
