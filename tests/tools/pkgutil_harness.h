#pragma once

#include "support/xar_package_builder.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

namespace kelvane::testing {

struct PkgutilResult {
    int status = -1; // -1 when the program crashed or did not finish
    std::string output;
    std::string error;
};

// Runs the built pkgutil with `arguments`, for at most 30 seconds.
PkgutilResult runPkgutil(const QStringList& arguments);

// The test PKIs, made once per test program: RSA keys take a while.
const TestPki& examplePki();   // "Developer ID Installer: Example Org (W5364U7YZB)"
const TestPki& otherTeamPki(); // same root and intermediate, leaf of team "Q2R7X4N8MC"
const TestPki& untrustedRootPki();
const TestPki&
leafUnderLeafPki(); // leaf issued by examplePki()'s leaf // a chain of the same names under another root

// A folder for the packages of one test.
class PackageFolder {
public:
    QString path(const QString& name) const { return directory_.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir directory_;
};

// `pkgutil --trusted-root-sha256 <example root> --check-signature <path>`.
QStringList checkTrustingExampleRoot(const QString& path);

} // namespace kelvane::testing
