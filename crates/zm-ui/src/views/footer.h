#pragma once

#include <string>

#include "zm_ui/draw/view.h"

namespace zm_ui::views::footer {

// The copyright line under the content.
class FooterView : public draw::View {
  public:
    explicit FooterView(std::string copyright_notice, QObject* parent = nullptr);
    draw::Element render(draw::Canvas& window) override;

  private:
    std::string line_;
};

}  // namespace zm_ui::views::footer
