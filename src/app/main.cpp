#include "app/companion_controller.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));

    kelvane::CompanionController controller(kelvane::productionPlatform());
    controller.loadFolderSummaries();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Kelvane"));
    auto* layout = new QVBoxLayout(&window);
    auto* summary = new QLabel(controller.summary());
    auto* detail = new QLabel(controller.detail());
    auto* media = new QLabel(controller.mediaFolderSummary());
    auto* cooking = new QLabel(controller.cookingFolderSummary());
    detail->setWordWrap(true);
    for (QLabel* label : {summary, detail, media, cooking}) {
        layout->addWidget(label);
    }
    window.resize(480, 200);
    window.show();
    return QApplication::exec();
}
