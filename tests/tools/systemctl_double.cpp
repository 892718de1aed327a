#include "systemctl_double.h"

#include "support/files.h"

#include <QFile>

namespace kelvane::testing {

SystemctlDouble::SystemctlDouble(int probeStatus, int enableStatus) {
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "printf '%s\\n' \"$*\" >> '%1'\n"
                                          "echo 'Created symlink.'; echo 'Warning: something.' >&2\n"
                                          "case \"$2\" in\n"
                                          "show-environment) exit %2 ;;\n"
                                          "enable) exit %3 ;;\n"
                                          "esac\n"
                                          "exit 0\n")
                               .arg(callsFile(), QString::number(probeStatus), QString::number(enableStatus));
    const QString program = folder_.filePath(QStringLiteral("systemctl"));
    writeFile(program, script.toUtf8());
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList SystemctlDouble::calls() const {
    return QString::fromUtf8(readFile(callsFile())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace kelvane::testing
