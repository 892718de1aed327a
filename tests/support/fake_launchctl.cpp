#include "support/fake_launchctl.h"

#include <QDir>
#include <QFile>

namespace kelvane::testing {

namespace {

// The attempts file keeps the counter between runs; when it is missing the count starts from 0, so
// the first bootstrap sees 1.
const QByteArray scriptTemplate = R"(line=''
for argument in "$@"; do line="$line[$argument]"; done
printf '%s\n' "$line" >> @DIR@/calls
case "$1" in
bootout)
  @BOOTOUT@ ;;
bootstrap)
  cp "$3" @DIR@/bootstrapped.plist
  attempt=$(( $(cat @DIR@/attempts 2>/dev/null || echo 0) + 1 ))
  echo "$attempt" > @DIR@/attempts
  @BOOTSTRAP@ ;;
enable)
  @ENABLE@ ;;
print)
  @PRINT@ ;;
esac
exit 0
)";

} // namespace

FakeLaunchctl::FakeLaunchctl(const TempHome& home, const FakeLaunchctlBehaviour& behaviour)
    : folder_(home.path() + QStringLiteral("/fake-launchctl")) {
    QDir().mkpath(folder_);
    QByteArray script = scriptTemplate;
    // @DIR@ is replaced last, so snippets may use it too; it is single-quoted so spaces in the
    // path survive.
    script.replace("@BOOTOUT@", behaviour.bootout)
        .replace("@BOOTSTRAP@", behaviour.bootstrap)
        .replace("@ENABLE@", behaviour.enable)
        .replace("@PRINT@", behaviour.print)
        .replace("@DIR@", "'" + folder_.toUtf8() + "'");
    path_ = home.writeScript(QStringLiteral("fake-launchctl/launchctl"), script);
}

QStringList FakeLaunchctl::calls() const {
    QFile file(folder_ + QStringLiteral("/calls"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray FakeLaunchctl::bootstrappedPlist() const {
    QFile file(folder_ + QStringLiteral("/bootstrapped.plist"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace kelvane::testing
