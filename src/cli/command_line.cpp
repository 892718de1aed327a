/*
 * Parses kelvane-cli's arguments into either a checked Request or an immediate answer (help,
 * version or a usage error). One constexpr table lists each command's name, synopsis, translatable
 * description, the flags it accepts and how many positional arguments it takes. Lookup, the
 * general and per-command usage texts and every argument-count check read that table.
 * parseCommandLine lets QCommandLineParser collect the flags and positionals and picks the entry
 * from the first positional. It then rejects flags and counts the entry does not allow, and
 * finally validates a gallery link or resolves and checks a folder before returning the request.
 */
#include "cli/command_line.h"

#include "app/gallery_link.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <array>

namespace kelvane::cli {

namespace {

// One row of the command table. takesJson and takesYes say which of the two flags the command
// accepts. minimumPositionals and maximumPositionals bound the arguments after the command name,
// so a row with 1 and 1 takes exactly one path.
struct CommandEntry {
    Command command;
    const char* name;
    const char* arguments;
    const char* description;
    bool takesJson = false;
    bool takesYes = false;
    int minimumPositionals = 0;
    int maximumPositionals = 0;
};

// The order here is the order of the general usage listing. Names must be unique, because
// findCommand returns the first match. Descriptions are marked with QT_TRANSLATE_NOOP, so they are
// stored untranslated and translated at print time in the CommandLine context.
constexpr std::array commands{
    CommandEntry{
        .command = Command::status,
        .name = "status",
        .arguments = "[--json]",
        .description = QT_TRANSLATE_NOOP(
            "CommandLine", "Show the companion's status, Tailscale, the library folders and the main files."),
        .takesJson = true},
    CommandEntry{.command = Command::start,
                 .name = "start",
                 .arguments = "",
                 .description = QT_TRANSLATE_NOOP(
                     "CommandLine",
                     "Install and start the background companion (or set up Tailscale first, as "
                     "the window's main button would).")},
    CommandEntry{.command = Command::openGallery,
                 .name = "open-gallery",
                 .arguments = "[ADDRESS]",
                 .description = QT_TRANSLATE_NOOP(
                     "CommandLine", "Open the gallery, or the given gallery link, in the browser."),
                 .maximumPositionals = 1},
    CommandEntry{.command = Command::addMediaFolder,
                 .name = "add-media-folder",
                 .arguments = "PATH",
                 .description = QT_TRANSLATE_NOOP(
                     "CommandLine", "Add a folder of series, videos and photos, then restart the companion."),
                 .minimumPositionals = 1,
                 .maximumPositionals = 1},
    CommandEntry{.command = Command::setCookingFolder,
                 .name = "set-cooking-folder",
                 .arguments = "PATH",
                 .description = QT_TRANSLATE_NOOP("CommandLine",
                                                  "Choose the cooking folder, then restart the companion."),
                 .minimumPositionals = 1,
                 .maximumPositionals = 1},
    CommandEntry{
        .command = Command::tailscale,
        .name = "tailscale",
        .arguments = "",
        .description = QT_TRANSLATE_NOOP(
            "CommandLine", "Get Tailscale, or open its sign-in, as the window's Tailscale button would.")},
    CommandEntry{.command = Command::checkForUpdates,
                 .name = "check-for-updates",
                 .arguments = "[--yes]",
                 .description = QT_TRANSLATE_NOOP(
                     "CommandLine",
                     "Check for a new version of Kelvane; asks before installing (--yes installs "
                     "without asking)."),
                 .takesYes = true},
    CommandEntry{
        .command = Command::logs,
        .name = "logs",
        .arguments = "",
        .description = QT_TRANSLATE_NOOP(
            "CommandLine", "Show where the logs are and the last lines of the companion's error log.")},
};

// Linear search by exact, case-sensitive name. It returns a pointer into the static table, valid
// for the program's whole run, or null for an unknown name.
const CommandEntry* findCommand(const QString& name) {
    for (const CommandEntry& entry : commands) {
        if (name == QLatin1String(entry.name)) {
            return &entry;
        }
    }
    return nullptr;
}

QString generalUsage() {
    QString text = QCoreApplication::translate(
        "CommandLine", "Usage: kelvane-cli [COMMAND] [OPTIONS]\n\n"
                       "Runs the companion's start-up check, then COMMAND (status when "
                       "none is given).\n\nCommands:\n");
    for (const CommandEntry& entry : commands) {
        // An empty arguments string gives the bare name, so "start" is printed with no trailing
        // space, while "status" becomes "status [--json]".
        const QString synopsis =
            QString::fromLatin1(entry.name) +
            (*entry.arguments ? QStringLiteral(" ") + QLatin1String(entry.arguments) : QString());
        text += QStringLiteral("  %1\n      %2\n")
                    .arg(synopsis, QCoreApplication::translate("CommandLine", entry.description));
    }
    text += QCoreApplication::translate(
        "CommandLine", "\nOptions:\n  -h, --help     Show this help, or a command's help after the command.\n"
                       "  --version      Show the version.\n\n"
                       "Exit status: 0 done, 1 the companion reported an error (printed on standard "
                       "error), 2 usage error.\n");
    return text;
}

// %1 takes the name and %2 a space plus the synopsis, or nothing, giving for example "Usage:
// kelvane-cli add-media-folder PATH".
QString commandUsage(const CommandEntry& entry) {
    return QCoreApplication::translate("CommandLine", "Usage: kelvane-cli %1%2\n\n%3\n")
        .arg(QLatin1String(entry.name),
             *entry.arguments ? QStringLiteral(" ") + QLatin1String(entry.arguments) : QString(),
             QCoreApplication::translate("CommandLine", entry.description));
}

// With no request, the caller prints the answer and exits. Usage errors go to standard error with
// exit status 2: the problem first, then the usage after a blank line.
ParsedCommandLine usageError(const QString& problem, const QString& usage) {
    return {
        .request = std::nullopt,
        .answer = {.exitStatus = exitUsage, .standardOutput = {}, .standardError = problem + "\n\n" + usage}};
}

// Help and version answers succeed with exit status 0 and write only to standard output.
ParsedCommandLine answer(const QString& text) {
    return {.request = std::nullopt,
            .answer = {.exitStatus = exitSuccess, .standardOutput = text, .standardError = {}}};
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments, const QString& version,
                                   const QString& workingDirectory) {
    QCommandLineParser parser;
    // Single-dash words such as -json or -help are read as long options rather than as clusters of
    // one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Options get empty descriptions because the help shown is the hand-written generalUsage, not
    // the parser's own.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption versionOption(QStringLiteral("version"), QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption yes(QStringLiteral("yes"), QString());
    parser.addOptions({help, versionOption, json, yes});
    parser.addPositionalArgument(QStringLiteral("command"), QString());

    // The parser expects a program name first, so a fixed one is put in front of the arguments,
    // which arrive without it.
    if (!parser.parse(QStringList{QStringLiteral("kelvane-cli")} + arguments)) {
        return usageError(parser.errorText(), generalUsage());
    }
    QStringList positionals = parser.positionalArguments();
    // With no positional the command defaults to status, so a bare --json prints the status as
    // JSON.
    const CommandEntry* entry =
        findCommand(positionals.isEmpty() ? QStringLiteral("status") : positionals.front());
    if (!entry) {
        return usageError(
            QCoreApplication::translate("CommandLine", "Unknown command \"%1\".").arg(positionals.front()),
            generalUsage());
    }
    // Dropping the command name leaves only the command's own arguments for the count checks
    // below.
    if (!positionals.isEmpty()) {
        positionals.removeFirst();
    }

    if (parser.isSet(help)) {
        // Help before any command word (kelvane-cli --help) shows the general usage; help after it
        // (kelvane-cli start --help) shows that command's usage. An unknown command was already
        // refused above.
        return answer(arguments.isEmpty() || arguments.front().startsWith('-') ? generalUsage()
                                                                               : commandUsage(*entry));
    }
    // Help and version are answered before the flag and count checks, so they succeed even when
    // other arguments would be refused.
    if (parser.isSet(versionOption)) {
        return answer(QStringLiteral("kelvane-cli %1\n").arg(version));
    }
    if (parser.isSet(json) && !entry->takesJson) {
        return usageError(QCoreApplication::translate("CommandLine", "--json is not an option of %1.")
                              .arg(QLatin1String(entry->name)),
                          commandUsage(*entry));
    }
    if (parser.isSet(yes) && !entry->takesYes) {
        return usageError(QCoreApplication::translate("CommandLine", "--yes is not an option of %1.")
                              .arg(QLatin1String(entry->name)),
                          commandUsage(*entry));
    }
    // An empty argument would resolve to the working folder, which the user never named.
    const bool blankFolder =
        entry->minimumPositionals > 0 && !positionals.isEmpty() && positionals.front().trimmed().isEmpty();
    // Too few arguments and a blank first argument share one message, so add-media-folder " " is
    // refused the same way as add-media-folder alone.
    if (positionals.size() < entry->minimumPositionals || blankFolder) {
        return usageError(
            QCoreApplication::translate("CommandLine", "%1 needs a folder.").arg(QLatin1String(entry->name)),
            commandUsage(*entry));
    }
    // The first surplus argument sits at index maximumPositionals, so for open-gallery given two
    // links the second one is named.
    if (positionals.size() > entry->maximumPositionals) {
        return usageError(QCoreApplication::translate("CommandLine", "Unexpected argument \"%1\".")
                              .arg(positionals.at(entry->maximumPositionals)),
                          commandUsage(*entry));
    }

    Request request;
    request.command = entry->command;
    request.json = parser.isSet(json);
    request.yes = parser.isSet(yes);
    // open-gallery with no argument leaves address unset.
    if (entry->command == Command::openGallery && !positionals.isEmpty()) {
        // Exactly the links the window takes from the system; anything else is for a browser.
        request.address = galleryLink(positionals.front());
        // galleryLink gives no value for an argument it does not accept, and that refusal becomes
        // a usage error naming the argument.
        if (!request.address) {
            return usageError(
                QStringLiteral("\"%1\" is not a Kelvane link; open-gallery takes links that start with "
                               "\"kelvane:\".")
                    .arg(positionals.front()),
                commandUsage(*entry));
        }
    }
    // Both folder commands have minimumPositionals 1, so positionals.front() exists here.
    if (entry->command == Command::addMediaFolder || entry->command == Command::setCookingFolder) {
        // An absolute argument stays as it is, and a relative one is joined to the working
        // directory: "Movies" given in /home/me becomes /home/me/Movies.
        const QFileInfo folder(QDir(workingDirectory).absoluteFilePath(positionals.front()));
        if (!folder.exists()) {
            return usageError(QStringLiteral("\"%1\" does not exist.").arg(positionals.front()),
                              commandUsage(*entry));
        }
        if (!folder.isDir()) {
            return usageError(QStringLiteral("\"%1\" is not a folder.").arg(positionals.front()),
                              commandUsage(*entry));
        }
        // cleanPath drops "." and ".." segments and doubled separators, so the request carries a
        // tidy absolute path.
        request.folder = QDir::cleanPath(folder.absoluteFilePath());
    }
    // The answer here is left default; main reads it only when no request is set.
    return {.request = request, .answer = {}};
}

} // namespace kelvane::cli
