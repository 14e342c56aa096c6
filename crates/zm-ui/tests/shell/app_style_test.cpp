#include "app_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProxyStyle>
#include <QStyle>

namespace zm_ui::testing {
namespace {

// The launcher's style is the one Qt chose, but the menu bar's overflow arrows
// come without a picture: reading one would load every image-format plugin
// before the first window.
TEST(AppStyle, OverflowArrowsHaveNoPictureAndEverythingElseIsTheChosenStyles) {
    install_app_style();
    QStyle* style = QApplication::style();
    install_app_style();
    EXPECT_EQ(QApplication::style(), style) << "installed once";

    const auto* proxy = qobject_cast<const QProxyStyle*>(style);
    ASSERT_NE(proxy, nullptr);
    ASSERT_NE(proxy->baseStyle(), nullptr);
    EXPECT_FALSE(proxy->baseStyle()->name().isEmpty());

    EXPECT_TRUE(style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).isNull());
    EXPECT_TRUE(style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).isNull());
    EXPECT_FALSE(style->standardIcon(QStyle::SP_ArrowUp).isNull());
    EXPECT_EQ(style->pixelMetric(QStyle::PM_ButtonMargin),
              proxy->baseStyle()->pixelMetric(QStyle::PM_ButtonMargin));
}

}  // namespace
}  // namespace zm_ui::testing
