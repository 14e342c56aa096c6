#include "app_style.h"

#include <QApplication>
#include <QProxyStyle>

namespace zm_ui {

namespace {

class LauncherStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (which == SP_ToolBarHorizontalExtensionButton ||
            which == SP_ToolBarVerticalExtensionButton) {
            return QIcon();
        }
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

}  // namespace

void install_app_style() {
    if (dynamic_cast<LauncherStyle*>(QApplication::style()) != nullptr) return;
    // Over the style Qt chose (the system's, or the one the user asked for);
    // the application takes ownership.
    QApplication::setStyle(new LauncherStyle(QApplication::style()->name()));
}

}  // namespace zm_ui
