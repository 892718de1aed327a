#include "state/legacy_directories.h"

#include "service/launch_agent_reader.h"

#include <QDir>
#include <QFileInfo>

namespace kelvane {

namespace {

QString withoutLastComponent(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return QStringLiteral(".");
    }
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Composed and decomposed spellings of an accented name are the same folder on macOS.
QString normalised(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).normalized(QString::NormalizationForm_D);
}

} // namespace

QStringList legacyStateDirectories(const CompanionLayout& layout) {
    const QString home = layout.homeDirectory();
    QStringList locations{home + QStringLiteral("/Documents/side projects/kelvane/agent"),
                          home + QStringLiteral("/Downloads/agent")};

    if (const PropertyList definition = readLaunchAgentDefinition(layout)) {
        const std::optional<QStringList> arguments =
            stringArray(plist_dict_get_item(definition.get(), "ProgramArguments"));
        if (arguments && arguments->size() >= 2 && !arguments->at(1).isEmpty()) {
            locations.append(withoutLastComponent(arguments->at(1)));
        }
        const std::optional<QMap<QString, QString>> environment =
            stringDictionary(plist_dict_get_item(definition.get(), "EnvironmentVariables"));
        // An empty path names no folder; joined with a file name it would point at the root folder.
        if (environment && !environment->value(QStringLiteral("KELVANE_DATA_DIR")).isEmpty()) {
            locations.append(environment->value(QStringLiteral("KELVANE_DATA_DIR")));
        }
    }

    QStringList kept;
    QStringList seen{normalised(layout.dataDirectory())};
    for (const QString& location : locations) {
        const QString key = normalised(location);
        if (!seen.contains(key)) {
            seen.append(key);
            kept.append(location);
        }
    }
    return kept;
}

} // namespace kelvane
