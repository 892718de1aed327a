#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>

namespace kelvane {

// kelvane-update-installer, the program that checks an update's signature and unpacks it into the
// installation in a process of its own: the work never stalls the window's event loop, and a fault in the
// archive or signature libraries never takes the window down. Each call runs it once through the child
// runner, with a time limit, and resumes when it has ended. Throws UpdateError with the installer's own
// sentence when it refuses, and a sentence of ours when it cannot be run, fails silently or runs out of
// time.
class UpdateInstaller {
public:
    static constexpr std::chrono::minutes verifyTimeLimit{2};
    static constexpr std::chrono::minutes installTimeLimit{10};

    explicit UpdateInstaller(QString program) : program_(std::move(program)) {}

    // Where the installer is for the running application: beside it in a build, in
    // <prefix>/libexec/kelvane after installation.
    static QString besideApplication(const QString& applicationFolder);

    const QString& program() const { return program_; }

    // The archive is signed, over every byte, by the holder of base64PublicKey.
    // The installer starts before this returns; the task only waits for its result.
    QCoro::Task<> verify(const QString& archivePath, const QString& base64Signature,
                         const QByteArray& base64PublicKey) const;

    struct Installation {
        QString archivePath;
        QString base64Signature;
        QByteArray base64PublicKey;
        QString version;        // the offered version, which the archive's own signed version must equal
        QString runningVersion; // which that version must be newer than
        QString root;           // the portable installation's root
        QString programName;    // bin/<programName> must be in the archive
    };
    // Verifies again, then unpacks into <root>/versions/<version>; returns that folder, not yet current.
    QCoro::Task<QString> install(const Installation& installation) const;

private:
    QString program_;
};

} // namespace kelvane
