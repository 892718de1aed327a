#include <QApplication>
#include <QLabel>
#include <QMainWindow>

// The yardstick for the application's start-up: the least a Qt Widgets window takes to appear.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.setCentralWidget(new QLabel(QStringLiteral("Hello")));
    window.resize(650, 560);
    window.show();
    return QApplication::exec();
}
