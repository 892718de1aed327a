/*
 * Lists candidate folders where an older agent's state may lie. The list is built from two fixed
 * home-relative paths and, when a launch agent definition is present, from its script argument's
 * folder and its KELVANE_DATA_DIR value. Each candidate is compared by an absolute, cleaned,
 * NFD-normalised key, so the application's own data folder and repeats drop out while the first
 * spelling of each folder is kept.
 */
#include "state/legacy_directories.h"

#include "service/launch_agent_reader.h"

#include <QDir>
#include <QFileInfo>

namespace kelvane {

namespace {

// Trailing slashes go first, so "/a/b/" gives "/a". A bare name gives ".", and "/x" gives "/". A
// path of only slashes shrinks to "/", whose slash sits at 0, so it also gives "/".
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

QStringList legacyStateDirectories(const CompanionLayout& layout,
                                   const std::optional<InstalledLaunchAgentDefinition>& definition) {
    const QString home = layout.homeDirectory();
    QStringList locations{home + QStringLiteral("/Documents/side projects/kelvane/agent"),
                          home + QStringLiteral("/Downloads/agent")};

    if (definition) {
        const std::optional<QStringList>& arguments = definition->programArguments;
        // The second program argument is taken as the script path, and its folder becomes the
        // candidate; an empty argument adds nothing.
        if (arguments && arguments->size() >= 2 && !arguments->at(1).isEmpty()) {
            locations.append(withoutLastComponent(arguments->at(1)));
        }
        // An empty path names no folder; joined with a file name it would point at the root folder.
        const std::optional<QString> dataDirectory =
            definition->environmentValue(QStringLiteral("KELVANE_DATA_DIR"));
        if (dataDirectory && !dataDirectory->isEmpty()) {
            locations.append(*dataDirectory);
        }
    }

    QStringList kept;
    // Seeding the seen keys with the data folder's key keeps the application's own folder out of
    // the result, whatever spelling a candidate uses.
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
