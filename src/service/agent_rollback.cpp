/*
 * Keeps a copy of the running agent's runtime and script folders under the rollback directory, and
 * can later install that copy again. prepareAgentRollback rebuilds the copy and writes its version
 * file last. restoreRollbackAgent accepts a copy only if its runtime is an executable file, its
 * script exists and its version file reads as non-empty UTF-8. It then hands all three to the
 * caller's installer.
 */
#include "service/agent_rollback.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/file_writing.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <filesystem>

namespace kelvane {

namespace {

namespace fs = std::filesystem;

void copyFolder(const QString& from, const QString& to) {
    // The top folder is resolved so that a linked resource folder is copied, not linked: the copy has to
    // outlive the application bundle it came from. Links inside it stay links, as the runtime ships them.
    fs::copy(fs::canonical(toPath(from)), toPath(to),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// 0644 leaves the version file readable by everyone and writable only by its owner.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    writeWholeFile(path, bytes, 0644);
}

// Any open or read error, or bytes that are not valid UTF-8, gives nullopt rather than partial
// text.
std::optional<QString> readUtf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

void prepareAgentRollback(const CompanionLayout& layout, const QString& currentVersion) {
    const std::optional<QString> runtime = layout.resourceRuntimeDirectory();
    const std::optional<QString> agent = layout.resourceAgentDirectory();
    if (!runtime || !agent) {
        throw CompanionError(QCoreApplication::translate(
            "AgentRollback", "The current companion resources could not be located."));
    }
    if (!QFileInfo::exists(*runtime) || !QFileInfo::exists(*agent)) {
        throw CompanionError(
            QCoreApplication::translate("AgentRollback", "The current background companion is incomplete."));
    }

    try {
        fs::create_directories(toPath(layout.updatesDirectory()));
        // remove_all followed by create_directory leaves an empty folder whether or not an old
        // copy existed. Without that, fs::copy without an overwrite option would fail on files
        // already there.
        fs::remove_all(toPath(layout.rollbackDirectory()));
        fs::create_directory(toPath(layout.rollbackDirectory()));
        copyFolder(*runtime, layout.rollbackRuntimeDirectory());
        copyFolder(*agent, layout.rollbackAgentDirectory());
    } catch (const fs::filesystem_error& error) {
        throw PlatformError(QString::fromLocal8Bit(error.what()));
    }
    // Written after both copies, so a copy interrupted midway has no version file and
    // restoreRollbackAgent refuses it.
    writeAtomically(layout.rollbackVersionFile(), currentVersion.toUtf8());
}

QCoro::Task<std::optional<QString>> restoreRollbackAgent(CompanionLayout layout, AgentInstall install) {
    const QString runtime = layout.rollbackNodeFile();
    const QString script = layout.rollbackAgentFile();

    const QFileInfo runtimeInfo(runtime);
    if (!runtimeInfo.isFile() || !runtimeInfo.isExecutable()) {
        co_return std::nullopt;
    }
    if (!QFileInfo::exists(script)) {
        co_return std::nullopt;
    }
    const std::optional<QString> text = readUtf8(layout.rollbackVersionFile());
    if (!text) {
        co_return std::nullopt;
    }
    const QString version = text->trimmed();
    if (version.isEmpty()) {
        co_return std::nullopt;
    }

    // If the install throws, the exception passes on and no version is returned.
    co_await install(runtime, script, version);
    co_return version;
}

} // namespace kelvane
