#pragma once

#include <QPointer>

#include "zm_ui/draw/view.h"
#include "zm_ui/state/info.h"

namespace zm_ui::views::footer {

// The launcher and game versions in the bottom-right corner.
class VersionCornerView : public draw::View {
  public:
    explicit VersionCornerView(QPointer<state::info::AppInfo> info, QObject* parent = nullptr);
    draw::Element render(draw::Canvas& window) override;

  private:
    QPointer<state::info::AppInfo> info_;
};

}  // namespace zm_ui::views::footer
