// kelvane-update-installer: checks an update archive's signature and unpacks it into a portable
// installation, for the updater, in a process of its own (see updates/installer_protocol.h).
#include "update-installer/archive_signature.h"
#include "update-installer/version_unpacking.h"
#include "updates/installer_protocol.h"
#include "updates/portable_installation.h"
#include "updates/update_error.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

namespace protocol = kelvane::installer_protocol;

// Flushes after every line, so the updater reading this process's output sees each progress,
// result or error line at once. The prefix and text are written with no separator.
void say(const char* prefix, const QString& text) {
    std::fputs(prefix, stdout);
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Every option takes a value and has no help text.
QCommandLineOption valueOption(const char* name) {
    return QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("value"));
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    // A single dash followed by a word, such as -archive, is read as that long option rather than
    // as single-letter flags.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* name : {protocol::archiveOption, protocol::signatureOption, protocol::publicKeyOption,
                             protocol::versionOption, protocol::runningVersionOption, protocol::rootOption,
                             protocol::programOption}) {
        parser.addOption(valueOption(name));
    }
    parser.addPositionalArgument(QStringLiteral("command"), QString());
    const auto value = [&](const char* name) { return parser.value(QLatin1String(name)); };
    // Exactly one command and a non-empty archive path are required. Anything else ends with exit
    // status 64 before any work is done.
    if (!parser.parse(arguments) || parser.positionalArguments().size() != 1 ||
        value(protocol::archiveOption).isEmpty()) {
        std::fprintf(stderr, "usage: see updates/installer_protocol.h\n");
        return 64;
    }
    const QString command = parser.positionalArguments().constFirst();
    const bool install = command == QLatin1String(protocol::installCommand);
    if (!install && command != QLatin1String(protocol::verifyCommand)) {
        std::fprintf(stderr, "unknown command\n");
        return 64;
    }
    // Both commands check the signature first, so verify stops after that step and install unpacks
    // only an archive whose signature matched.
    try {
        say(protocol::progressPrefix, QStringLiteral("checking the signature"));
        kelvane::verifyArchiveSignature(value(protocol::archiveOption), value(protocol::signatureOption),
                                        value(protocol::publicKeyOption).toLatin1());
        if (!install) {
            say(protocol::verifiedLine, QString());
            return 0;
        }
        say(protocol::progressPrefix, QStringLiteral("unpacking"));
        const QString folder =
            kelvane::unpackVersion(kelvane::PortableInstallation(value(protocol::rootOption)),
                                   kelvane::VersionArchive{
                                       .version = value(protocol::versionOption),
                                       .archivePath = value(protocol::archiveOption),
                                       .programName = value(protocol::programOption),
                                       .runningVersion = value(protocol::runningVersionOption),
                                   });
        say(protocol::installedPrefix, folder);
        return 0;
    } catch (const kelvane::UpdateError& error) {
        // simplified() folds newlines and runs of spaces, so the message fits on the single error
        // line.
        say(protocol::errorPrefix, error.userFacingDescription().simplified());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return run(QCoreApplication::arguments());
}
