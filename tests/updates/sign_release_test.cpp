/*
 * Runs the release signing script as a bash child process and checks what it prints against the
 * application's own update code. For each test, the fixture creates a fresh temporary folder. In
 * it, the script's new-key command makes a signing key, and the fixture writes a gzip tar of a
 * small 2.1.0 installation. signedItem then runs the sign command and reads the printed feed item
 * back through readAppcast. Tests can then compare its fields and verify the archive with the
 * printed public key. The remaining tests cover the script's refusals and its pack command.
 */
#include "support/files.h"
#include "tar_builder.h"
#include "update-installer/archive_signature.h"
#include "update-installer/archive_unpacker.h"
#include "updates/appcast.h"
#include "updates/update_error.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

// status stays -1 when the script did not exit normally, so a killed or crashed run is never
// mistaken for an exit code.
struct ScriptRun {
    int status = -1;
    QByteArray output;
    QByteArray errors;
};

// Waits at most 60 seconds; a script still running then is killed and reaped before its output is
// collected.
ScriptRun signRelease(const QStringList& arguments) {
    QProcess script;
    script.start(QStringLiteral("/bin/bash"),
                 QStringList{QStringLiteral(KELVANE_SOURCE_DIR "/scripts/sign-release")} + arguments);
    if (!script.waitForFinished(60000)) {
        script.kill();
        script.waitForFinished();
    }
    // exitCode only means something after a normal exit, so a signal maps to -1.
    return ScriptRun{script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1,
                     script.readAllStandardOutput(), script.readAllStandardError()};
}

// The release script signs with OpenSSL; the application checks with libsodium. Both must agree.
class SignRelease : public ::testing::Test {
protected:
    // new-key prints the public key on standard output; trimming drops the trailing newline so
    // later prints compare equal.
    SignRelease() {
        const ScriptRun made = signRelease({QStringLiteral("new-key"), secretKey()});
        EXPECT_EQ(made.status, 0) << made.errors.toStdString();
        publicKey = made.output.trimmed();
        // The archive's name and its bundled version file both say 2.1.0, the version that
        // signedItem passes to sign.
        testing::writeFile(archivePath(), testing::makeTar(testing::installationEntries("2.1.0")));
    }

    // Both paths live inside the temporary folder and go away with it.
    QString secretKey() const { return folder.path() + QStringLiteral("/release-key.pem"); }
    QString archivePath() const { return folder.path() + QStringLiteral("/Kelvane-2.1.0.tar.gz"); }

    // The archive address carries a query with an ampersand, which must be escaped in the printed
    // XML to read back as the same address.
    UpdateItem signedItem() const {
        const ScriptRun signing =
            signRelease({QStringLiteral("sign"), secretKey(), archivePath(), QStringLiteral("2.1.0"),
                         QStringLiteral("https://updates.example/Kelvane-2.1.0.tar.gz?from=feed&v=2"),
                         QStringLiteral("https://updates.example/2.1.0.html")});
        EXPECT_EQ(signing.status, 0) << signing.errors.toStdString();
        // The script prints a bare item, so it is wrapped in an RSS channel declaring the
        // namespace prefix its elements use.
        const std::vector<UpdateItem> items = readAppcast(
            R"(<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>)" +
            signing.output + "</channel></rss>");
        // Throws rather than returning an empty item; gtest reports the exception as a failure of
        // the test.
        if (items.size() != 1) {
            throw std::runtime_error("the printed item was not read back: " + signing.output.toStdString());
        }
        return items.front();
    }

    QTemporaryDir folder;
    QByteArray publicKey;
};

TEST_F(SignRelease, PrintsAnItemTheUpdaterReadsAndVerifies) {
    // An ed25519 public key is 32 bytes, so anything else means the printed key cannot be used for
    // verification.
    EXPECT_EQ(decodePublicKey(publicKey).size(), 32);
    const UpdateItem item = signedItem();
    EXPECT_EQ(item.version, QStringLiteral("2.1.0"));
    EXPECT_EQ(item.displayVersion, QStringLiteral("2.1.0"));
    EXPECT_EQ(item.archiveAddress.toString(),
              QStringLiteral("https://updates.example/Kelvane-2.1.0.tar.gz?from=feed&v=2"));
    // The length in the item must match the file's byte count exactly.
    EXPECT_EQ(item.archiveLength, testing::readFile(archivePath()).size());
    EXPECT_EQ(item.releaseNotesAddress.toString(), QStringLiteral("https://updates.example/2.1.0.html"));
    // Verification here goes through the application's libsodium-based check, not the script's
    // OpenSSL one.
    EXPECT_NO_THROW(verifyArchiveSignature(archivePath(), item.edSignature, publicKey));

    // public-key derives the key again from the stored secret key and must print the same one
    // new-key did.
    const ScriptRun again = signRelease({QStringLiteral("public-key"), secretKey()});
    EXPECT_EQ(again.output.trimmed(), publicKey);
}

TEST_F(SignRelease, SignatureCoversTheWholeArchive) {
    const UpdateItem item = signedItem();
    QByteArray archive = testing::readFile(archivePath());
    // A single appended byte must be enough to make verification throw.
    archive.append('\0');
    testing::writeFile(archivePath(), archive);
    EXPECT_THROW(verifyArchiveSignature(archivePath(), item.edSignature, publicKey), UpdateError);
}

TEST_F(SignRelease, NeverReplacesAnExistingKey) {
    const QByteArray before = testing::readFile(secretKey());
    const ScriptRun refused = signRelease({QStringLiteral("new-key"), secretKey()});
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(refused.errors.contains("refusing to replace a signing key")) << refused.errors.toStdString();
    // The key file must be unchanged byte for byte after the refusal.
    EXPECT_EQ(testing::readFile(secretKey()), before);
}

TEST_F(SignRelease, RefusesToSignAnArchiveOfAnotherVersion) {
    // Overwrites the archive with a 0.9.0 installation while sign is still asked for 2.1.0.
    testing::writeFile(archivePath(), testing::makeTar(testing::installationEntries("0.9.0")));
    const ScriptRun signing = signRelease({QStringLiteral("sign"), secretKey(), archivePath(),
                                           QStringLiteral("2.1.0"), QStringLiteral("https://u.example/a")});
    EXPECT_NE(signing.status, 0);
    EXPECT_TRUE(signing.errors.contains("holds version '0.9.0', not 2.1.0")) << signing.errors.toStdString();
    // Nothing reaches standard output, so a refused run leaves no item to paste into a feed.
    EXPECT_TRUE(signing.output.isEmpty());
}

// A stand-in build folder: `cmake --install` runs its cmake_install.cmake, which installs bin/kelvane.
TEST_F(SignRelease, PacksTheBuildsVersionIntoTheArchive) {
    const QString build = folder.path() + QStringLiteral("/build");
    QDir().mkpath(build);
    testing::writeFile(build + QStringLiteral("/kelvane"), "#!/bin/sh\n");
    // The version pack writes into share/kelvane/version comes from this cache entry, checked at
    // the end.
    testing::writeFile(build + QStringLiteral("/CMakeCache.txt"), "KELVANE_VERSION:STRING=2.1.0\n");
    testing::writeFile(build + QStringLiteral("/cmake_install.cmake"),
                       "file(INSTALL DESTINATION \"${CMAKE_INSTALL_PREFIX}/bin\" TYPE PROGRAM FILES \"" +
                           build.toUtf8() + "/kelvane\")\n");
    const QString archive = folder.path() + QStringLiteral("/packed.tar.gz");

    // pack runs the install step into a staging tree and archives it as gzip tar.
    const ScriptRun packing = signRelease({QStringLiteral("pack"), build, archive});

    ASSERT_EQ(packing.status, 0) << packing.errors.toStdString();
    QTemporaryDir unpacked;
    unpackArchive(archive, unpacked.path());
    EXPECT_EQ(testing::readFile(unpacked.path() + QStringLiteral("/share/kelvane/version")), "2.1.0\n");
    // The executable bit set by the PROGRAM install must survive packing and unpacking.
    EXPECT_TRUE(QFileInfo(unpacked.path() + QStringLiteral("/bin/kelvane")).isExecutable());
    // The packed archive must pass sign's own check that it holds version 2.1.0.
    const ScriptRun signing = signRelease({QStringLiteral("sign"), secretKey(), archive,
                                           QStringLiteral("2.1.0"), QStringLiteral("https://u.example/a")});
    EXPECT_EQ(signing.status, 0) << signing.errors.toStdString();
}

} // namespace
} // namespace kelvane
