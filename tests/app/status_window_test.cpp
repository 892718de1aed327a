#include "app/companion_controller.h"
#include "app/ui/status_window.h"
#include "support/temp_home.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

QStringList visibleTexts(const QWidget& window) {
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

TEST(StatusWindow, FollowsTheControllerThroughARefresh) {
    testing::TempHome home; // no Tailscale, nothing installed
    CompanionController controller(home.platform());
    StatusWindow window(controller);
    window.show();

    EXPECT_TRUE(visibleTexts(window).contains(QStringLiteral("Checking the companion service…")));
    EXPECT_TRUE(visibleTexts(window).contains(QStringLiteral("Checking")));

    QCoro::waitFor(controller.refresh());
    const QStringList texts = visibleTexts(window);
    EXPECT_TRUE(texts.contains(QStringLiteral("Tailscale needed")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Tailscale needs to be installed")));
    EXPECT_TRUE(
        texts.contains(QStringLiteral("Kelvane can download Tailscale's signed Mac installer for you.")));
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Media folders: No media folders selected\nCooking folder: Not configured")));
    EXPECT_FALSE(window.grab().isNull());
}

} // namespace
} // namespace kelvane
