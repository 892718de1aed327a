/*
 * Builds launchd job definitions as property-list text and runs the launchctl program from the
 * build folder inside a private domain of temporary folders. JobPlist::xml and the entry helpers
 * produce the XML entries. plistXml wraps them in the document header, and binaryPlist turns that
 * text into the binary form through libplist. LaunchdDomain owns two temporary folders, points
 * XDG_RUNTIME_DIR, XDG_DATA_HOME and XDG_CONFIG_HOME into them, and gives that environment to
 * every launchctl run; each label passed to bootstrap or bootOutAtEnd is booted out by the
 * destructor while the folders still exist. reportNumber and processGone read the outcome: numbers
 * from a print report, and whether a process has ended.
 */
#include "launchctl_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <plist/plist.h>
#include <stdexcept>
#include <unistd.h>

namespace kelvane::testing {

namespace {

// Qt's HTML escaping turns <, >, & and " into entities, so a label, argument or path holding them
// still gives well-formed XML.
QByteArray escaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// One dictionary entry: the key, then the escaped value as a string, ending in a newline.
QByteArray stringEntry(const char* key, const QString& value) {
    return QByteArray("<key>") + key + "</key><string>" + escaped(value) + "</string>\n";
}

// Property-list booleans are the empty elements <true/> and <false/>, not text.
QByteArray boolEntry(const char* key, bool value) {
    return QByteArray("<key>") + key + "</key>" + (value ? "<true/>" : "<false/>") + "\n";
}

QByteArray integerEntry(const char* key, int value) {
    return QByteArray("<key>") + key + "</key><integer>" + QByteArray::number(value) + "</integer>\n";
}

} // namespace

// The given entries become the content of the single top-level dict.
QByteArray plistXml(const QByteArray& dictionaryEntries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           dictionaryEntries + "</dict>\n</plist>\n";
}

// Parses the XML with libplist and writes it back in binary form. A parse that yields no root tree
// throws, so a broken test definition stops the test instead of producing empty bytes.
QByteArray binaryPlist(const QByteArray& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &root);
    if (root == nullptr) {
        throw std::runtime_error("the test's own property list does not parse");
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The bytes are copied into the QByteArray before both libplist allocations are freed below.
    QByteArray binary(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    plist_free(root);
    return binary;
}

// Returns nothing when node is not executable or server.mjs is missing or empty; QFileInfo reports
// size 0 for a missing file. Otherwise it writes the port configuration into folder, so port 43117
// gives {"port": 43117}. The job's environment names that file and the version, and its logs go to
// the same folder. RunAtLoad, KeepAlive and ThrottleInterval keep the JobPlist defaults.
std::optional<JobPlist> realAgentJob(const QString& label, const QString& version, int port,
                                     const QString& folder) {
    const QString node = QStringLiteral(KELVANE_RESOURCES_DIR "/runtime/bin/node");
    const QString server = QStringLiteral(KELVANE_RESOURCES_DIR "/agent/server.mjs");
    if (!QFileInfo(node).isExecutable() || QFileInfo(server).size() == 0) {
        return std::nullopt;
    }
    const QString config = folder + QStringLiteral("/gallery.config.json");
    writeFile(config, QStringLiteral("{\"port\": %1}\n").arg(port).toUtf8());
    JobPlist job;
    job.label = label;
    job.programArguments = {node, server};
    job.environment = {{QStringLiteral("KELVANE_CONFIG"), config},
                       {QStringLiteral("KELVANE_APP_VERSION"), version}};
    job.standardOutPath = folder + QStringLiteral("/agent.log");
    job.standardErrorPath = folder + QStringLiteral("/agent.error.log");
    return job;
}

// Label and ProgramArguments are always written. EnvironmentVariables is written only when there
// is at least one variable, each flag and number only when set, and each path only when non-empty.
// QMap iterates its keys in sorted order, so the same job always gives the same text.
QByteArray JobPlist::xml() const {
    QByteArray entries = stringEntry("Label", label);
    entries += "<key>ProgramArguments</key><array>\n";
    for (const QString& argument : programArguments) {
        entries += "<string>" + escaped(argument) + "</string>\n";
    }
    entries += "</array>\n";
    if (!environment.isEmpty()) {
        entries += "<key>EnvironmentVariables</key><dict>\n";
        for (auto variable = environment.cbegin(); variable != environment.cend(); ++variable) {
            entries += stringEntry(variable.key().toUtf8().constData(), variable.value());
        }
        entries += "</dict>\n";
    }
    // By default RunAtLoad and KeepAlive are true and ThrottleInterval is 1; a test drops a key
    // altogether by setting the optional to nullopt.
    if (runAtLoad) {
        entries += boolEntry("RunAtLoad", *runAtLoad);
    }
    if (keepAlive) {
        entries += boolEntry("KeepAlive", *keepAlive);
    }
    if (throttleInterval) {
        entries += integerEntry("ThrottleInterval", *throttleInterval);
    }
    if (exitTimeOut) {
        entries += integerEntry("ExitTimeOut", *exitTimeOut);
    }
    if (!workingDirectory.isEmpty()) {
        entries += stringEntry("WorkingDirectory", workingDirectory);
    }
    if (!standardOutPath.isEmpty()) {
        entries += stringEntry("StandardOutPath", standardOutPath);
    }
    if (!standardErrorPath.isEmpty()) {
        entries += stringEntry("StandardErrorPath", standardErrorPath);
    }
    return plistXml(entries);
}

// The template puts an apostrophe, a percent sign, double quotes, "$HOME" and spaces into every
// path derived from the user folders. QTemporaryDir replaces the trailing XXXXXX to keep names
// unique. The data and config folders themselves are not created here; tests make what they need
// with mkpath.
LaunchdDomain::LaunchdDomain()
    : userFolders_(QDir::tempPath() + QStringLiteral("/kelvane user's 100% \"$HOME\" folders-XXXXXX")) {
    // The domain is built whole or not at all: either folder failing ends construction.
    if (!stateFolder_.isValid() || !userFolders_.isValid()) {
        throw std::runtime_error("could not create a temporary state folder");
    }
    // XDG_RUNTIME_DIR points at the private folder that stateFolder() sits in; the data and config
    // homes are paths inside the user folders.
    variables_.insert(QStringLiteral("XDG_RUNTIME_DIR"), stateFolder_.path());
    variables_.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    variables_.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
}

// insert replaces any earlier value for the name, including the XDG values set in the constructor.
// A nullopt is kept as an entry, and environment() turns it into removal.
void LaunchdDomain::setVariable(const QString& name, const std::optional<QString>& value) {
    variables_.insert(name, value);
}

// The body runs before the members are destroyed, so the temporary folders still exist during each
// bootout. Results are ignored, so a label that never loaded costs only a failed run.
LaunchdDomain::~LaunchdDomain() {
    for (const QString& label : labels_) {
        bootout(label);
    }
}

QString LaunchdDomain::executable() const {
    return QStringLiteral(KELVANE_BUILD_DIR "/launchctl");
}

// For uid 1000 this gives "gui/1000", and serviceTarget then gives "gui/1000/com.example.hostile".
QString LaunchdDomain::domainTarget() const {
    return QStringLiteral("gui/%1").arg(::getuid());
}

QString LaunchdDomain::serviceTarget(const QString& label) const {
    return domainTarget() + "/" + label;
}

// Starts from this process's environment and applies the domain's variables in key order: a value
// replaces, nullopt removes.
QProcessEnvironment LaunchdDomain::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto variable = variables_.cbegin(); variable != variables_.cend(); ++variable) {
        if (variable.value()) {
            environment.insert(variable.key(), *variable.value());
        } else {
            environment.remove(variable.key());
        }
    }
    return environment;
}

// Waits up to a minute. On a timeout, or when the program could not start at all, the default
// result comes back: status -1 with empty texts. A crash also gives -1, because exitCode is used
// only after a normal exit. Standard output and standard error are kept apart.
LaunchctlResult LaunchdDomain::run(const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(executable(), arguments);
    // Long enough for a bootout that has to wait out a job's ExitTimeOut on a busy machine.
    if (!process.waitForFinished(60'000)) {
        // The child is killed and then waited for, so it has ended before the QProcess goes out of
        // scope.
        process.kill();
        process.waitForFinished();
        return {};
    }
    LaunchctlResult result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.error = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The label is recorded before the run, so even a refused bootstrap is booted out when the domain
// goes.
LaunchctlResult LaunchdDomain::bootstrap(const QString& plistPath, const QString& label) {
    bootOutAtEnd(label);
    return run({QStringLiteral("bootstrap"), domainTarget(), plistPath});
}

LaunchctlResult LaunchdDomain::bootout(const QString& label) const {
    return run({QStringLiteral("bootout"), serviceTarget(label)});
}

LaunchctlResult LaunchdDomain::print(const QString& label) const {
    return run({QStringLiteral("print"), serviceTarget(label)});
}

// Duplicates are ignored, so each label gets one bootout at the end, in the order first seen.
void LaunchdDomain::bootOutAtEnd(const QString& label) {
    if (!labels_.contains(label)) {
        labels_.append(label);
    }
}

// Matches a whole line made of exactly one tab, the name, " = " and an integer that may be
// negative. MultilineOption makes ^ and $ work per line, and the name is escaped so a dot in it
// matches only a dot. "\tpid = 4242" gives 4242, while the deeper "\t\tpid = 7" does not match.
// The first matching line wins.
std::optional<long> reportNumber(const QString& report, const QString& name) {
    const QRegularExpression line(QStringLiteral("^\\t%1 = (-?\\d+)$").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(report);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toLong();
}

// True when kill with signal 0 reports no such process. Otherwise the state letter in
// /proc/<pid>/stat decides. The command name sits in parentheses and may itself contain ')', so
// the last ')' is used and the state is two characters after it: "4242 (sleep) Z 1 ..." gives 'Z'.
// A stat file that cannot be opened counts as gone.
bool processGone(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) == 'Z';
}

} // namespace kelvane::testing
