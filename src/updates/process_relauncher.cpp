#include "updates/relauncher.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <unistd.h>

namespace kelvane {

namespace {

QByteArray& pendingProgram() {
    static QByteArray program;
    return program;
}

// Runs while the application object is destroyed, after the event loop and the windows are gone.
void replaceProcess() {
    const QByteArray& program = pendingProgram();
    if (program.isEmpty()) {
        return;
    }
    char* const arguments[] = {const_cast<char*>(program.constData()), nullptr};
    ::execv(program.constData(), arguments);
    // When exec fails the process simply ends; the user starts the application again.
}

class ProcessRelauncher : public Relauncher {
public:
    void relaunch(const QString& program) override {
        if (pendingProgram().isEmpty()) {
            qAddPostRoutine(replaceProcess);
        }
        pendingProgram() = QFile::encodeName(program);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
};

} // namespace

Relauncher& processRelauncher() {
    static ProcessRelauncher relauncher;
    return relauncher;
}

} // namespace kelvane
