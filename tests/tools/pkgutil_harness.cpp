/*
 * Shared helpers for the pkgutil tests: `runPkgutil` runs the built tool and returns its status
 * and both streams. Each test PKI is made on first use and kept for the whole program, and the
 * other PKIs except `untrustedRootPki` are derived from `examplePki()`.
 */
#include "pkgutil_harness.h"

#include "support/files.h"

#include <QProcess>

namespace kelvane::testing {

PkgutilResult runPkgutil(const QStringList& arguments) {
    QProcess process;
    process.start(builtPkgutil(), arguments);
    PkgutilResult result;
    // After 30 s the tool is killed, and the result keeps status -1 with empty streams.
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput().toStdString();
    result.error = process.readAllStandardError().toStdString();
    return result;
}

const TestPki& examplePki() {
    // A function-local static, so the keys are made only on the first call.
    static const TestPki pki = TestPki::make();
    return pki;
}

const TestPki& otherTeamPki() {
    static const TestPki pki =
        examplePki().withLeaf(QStringLiteral("Other Team Ltd"), QStringLiteral("Q2R7X4N8MC"));
    return pki;
}

const TestPki& untrustedRootPki() {
    // A separate `make()` call, not derived from `examplePki()`.
    static const TestPki pki = TestPki::make();
    return pki;
}

const TestPki& leafUnderLeafPki() {
    static const TestPki pki =
        examplePki().withLeafUnderLeaf(QStringLiteral("Impostor Ltd"), QStringLiteral("W5364U7YZB"));
    return pki;
}

QString PackageFolder::write(const QString& name, const QByteArray& bytes) const {
    const QString file = path(name);
    writeFile(file, bytes);
    return file;
}

QStringList checkTrustingExampleRoot(const QString& path) {
    return {QStringLiteral("--trusted-root-sha256"), examplePki().rootFingerprint(),
            QStringLiteral("--check-signature"), path};
}

} // namespace kelvane::testing
