/*
 * Runs AppcastUpdater end to end against the HTTPS server of a LoopbackRelease: a test publishes a
 * feed and a tar archive signed with the release key, runs a check, then inspects the recording
 * delegate's events, what the scripted user driver was offered or shown, what the relauncher was
 * asked to run, and the installation folder on disk. Rejected archives and unavailable builds are
 * parameter tables; the single tests cover the feed's scheme, failed fetches, user choices, the
 * postponed relaunch handler, leftover sweeping and the stored automatic-check setting.
 */
#include "loopback_release.h"
#include "scripted_user_driver.h"
#include "signing_key.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/scripted_http_server.h"
#include "tar_builder.h"
#include "updates/appcast_updater.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using testing::HttpsAnswer;
using testing::TarEntry;

// Delegate events of a cycle that installs 2.1.0, in the order a full install produces them.
const QString found = QStringLiteral("found 2.1.0");
const QString downloaded = QStringLiteral("downloaded 2.1.0");
const QString willInstall = QStringLiteral("will install 2.1.0");
const QString postpone = QStringLiteral("postpone? 2.1.0");
const QString willRelaunch = QStringLiteral("will relaunch");
const QString finished = QStringLiteral("finished");

// What the feed says about the archive it serves.
struct Publication {
    // The bytes the server hands out; the feed's default length and the signature are taken from
    // them.
    QByteArray archive;
    QString signature;  // empty: no edSignature attribute
    qint64 length = -1; // -1: the archive's real length
    // Written into the item's title, version and short version; it need not match what the archive
    // holds, as OlderReleaseRelabelled shows.
    QByteArray version = "2.1.0";
    bool plainHttp = false; // the feed names the archive's address with http://
};

// The feed always lists a 1.0.0 item at archiveAddress/old before the published one; with length
// -1 and a 300-byte archive the enclosure gets length="300".
QByteArray feedFor(const Publication& publication, const QByteArray& archiveAddress) {
    const qint64 length = publication.length < 0 ? publication.archive.size() : publication.length;
    // With no signature the attribute is left out, not written empty.
    const QByteArray signature = publication.signature.isEmpty()
                                     ? QByteArray()
                                     : " sparkle:edSignature=\"" + publication.signature.toLatin1() + '"';
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Kelvane</title>
    <item>
      <title>Version 1.0.0</title>
      <enclosure url=")" +
           archiveAddress + R"(/old" length="10" sparkle:version="1.0.0"/>
    </item>
    <item>
      <title>Version )" +
           publication.version + R"(</title>
      <description>Faster Keep transfers.</description>
      <enclosure url=")" +
           archiveAddress + R"(" length=")" + QByteArray::number(length) +
           R"(" type="application/octet-stream"
                 sparkle:version=")" +
           publication.version + R"(" sparkle:shortVersionString=")" + publication.version + '"' + signature +
           R"(/>
    </item>
  </channel>
</rss>)";
}

class LinuxUpdater : public ::testing::Test {
protected:
    AppcastUpdaterSettings settings() const { return loopback.settings(); }

    // When custom is given it replaces the loopback settings entirely, so tests start from
    // settings() and change one field.
    std::unique_ptr<AppcastUpdater> makeUpdater(std::optional<AppcastUpdaterSettings> custom = std::nullopt) {
        return std::make_unique<AppcastUpdater>(custom ? *custom : settings(), delegate, driver, relauncher);
    }

    void publish(const Publication& publication) {
        server.answer(QStringLiteral("/Kelvane-2.1.0.tar.gz"), HttpsAnswer::file(publication.archive));
        QString archiveAddress = loopback.address(QStringLiteral("/Kelvane-2.1.0.tar.gz"));
        // plainHttp only changes the address written into the feed; the server still answers the
        // archive at the same path.
        if (publication.plainHttp) {
            archiveAddress.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        }
        server.answer(QStringLiteral("/appcast.xml"),
                      HttpsAnswer::file(feedFor(publication, archiveAddress.toUtf8())));
    }

    // The signature covers exactly the archive bytes that are served.
    Publication signedRelease(const std::vector<TarEntry>& entries) const {
        const QByteArray archive = testing::makeTar(entries);
        return Publication{.archive = archive, .signature = key.sign(archive)};
    }

    void runUserCheck(AppcastUpdater& updater) {
        // A user check must be allowed when idle and show as busy right after it starts; the wait
        // ends at the first finished cycle or after 30 s, printing the events seen so far.
        ASSERT_TRUE(updater.canCheckForUpdates());
        updater.checkForUpdates();
        EXPECT_FALSE(updater.canCheckForUpdates());
        ASSERT_TRUE(testing::waitUntil([&] { return delegate.finishedCycles > 0; }, 30s))
            << delegate.events.join('\n').toStdString();
    }

    // Counts requests for the archive's path; 0 means the archive was never downloaded.
    int archiveRequests() const {
        return static_cast<int>(
            std::count_if(server.requests().begin(), server.requests().end(),
                          [](const auto& request) { return request.target == "/Kelvane-2.1.0.tar.gz"; }));
    }

    testing::LoopbackRelease loopback;
    // These references name parts of loopback; members are built in declaration order, so loopback
    // exists before they bind.
    testing::InstallationRoot& installation = loopback.installation;
    testing::ScriptedHttpsServer& server = loopback.server;
    testing::SigningKey& key = loopback.key;
    QTemporaryDir& settingsFolder = loopback.settingsFolder;
    testing::RecordingDelegate delegate;
    testing::ScriptedUserDriver driver;
    testing::RecordingRelauncher relauncher;
};

TEST_F(LinuxUpdater, InstallsTheSignedUpdateAndRelaunchesIntoIt) {
    const Publication release = signedRelease(testing::installationEntries("2.1.0"));
    publish(release);
    QString currentAtRelaunch;
    // Records where current points at the moment of relaunch, so the test proves the switch
    // precedes starting the new program.
    relauncher.atRelaunch = [&] { currentAtRelaunch = installation.currentTarget(); };
    auto updater = makeUpdater();

    runUserCheck(*updater);

    EXPECT_EQ(delegate.events,
              (QStringList{found, downloaded, willInstall, postpone, willRelaunch, finished}));
    EXPECT_EQ(relauncher.programs, QStringList{installation.program()});
    EXPECT_EQ(currentAtRelaunch, QStringLiteral("versions/2.1.0"));
    EXPECT_EQ(testing::readFile(installation.program()), "#!/bin/sh\necho 2.1.0\n");
    ASSERT_EQ(driver.offered.size(), 1u);
    EXPECT_EQ(driver.offered[0].displayVersion, QStringLiteral("2.1.0"));
    EXPECT_EQ(driver.offered[0].releaseNotesText, QStringLiteral("Faster Keep transfers."));
    EXPECT_EQ(driver.readyToInstall.size(), 1u);
    ASSERT_FALSE(driver.progress.empty());
    // The last progress report pairs two values, both equal to the archive's full size.
    EXPECT_EQ(driver.progress.back(), std::make_pair(release.archive.size(), release.archive.size()));
    EXPECT_TRUE(driver.errors.isEmpty());
    EXPECT_TRUE(updater->canCheckForUpdates());
    // The old version stays; no download or staging folder is left behind.
    QStringList expected = installation.everything();
    EXPECT_TRUE(expected.contains(QStringLiteral("versions/1.0.0/bin/kelvane")));
    EXPECT_TRUE(expected.contains(QStringLiteral("versions/2.1.0/share/kelvane/resources/agent/server.mjs")));
    // everything() lists paths relative to the root; once the versions/ entries are dropped, only
    // current and versions may remain.
    expected.removeIf([](const QString& path) { return path.startsWith(QStringLiteral("versions/")); });
    EXPECT_EQ(expected, (QStringList{QStringLiteral("current"), QStringLiteral("versions")}));
    // Hidden entries are listed too, so a staging folder like .unpacking-q1W2e3 left in versions
    // would fail this check.
    EXPECT_EQ(QDir(installation.root() + QStringLiteral("/versions"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("1.0.0"), QStringLiteral("2.1.0")}));
}

// What a rejected update must leave: the old version current and untouched, nothing new on disk, no
// relaunch.
struct RejectedCase {
    const char* name;
    // Built at test time from the fixture's key, so a row can sign with it, with another key, or
    // not at all.
    std::function<Publication(const testing::SigningKey&)> publication;
    bool failsInDownload; // otherwise while unpacking, after "will install"
    // A part of the single error message the driver shows.
    const char* messagePart;
};

class RejectedUpdate : public LinuxUpdater, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedUpdate, LeavesTheInstallationAsItWas) {
    const QStringList before = installation.everything();
    const Publication release = GetParam().publication(key);
    publish(release);
    auto updater = makeUpdater();

    runUserCheck(*updater);

    ASSERT_EQ(driver.errors.size(), 1) << delegate.events.join('\n').toStdString();
    const QString message = driver.errors.first();
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().messagePart))) << message.toStdString();
    const QString version = QString::fromUtf8(release.version);
    // A download failure reports failed before finished; an unpack failure comes after downloaded
    // and will install and reports only finished. For Tampered: found 2.1.0, failed 2.1.0:
    // <message>, finished: <message>.
    const QStringList expected =
        GetParam().failsInDownload
            ? QStringList{"found " + version, "failed " + version + ": " + message, "finished: " + message}
            : QStringList{"found " + version, "downloaded " + version, "will install " + version,
                          "finished: " + message};
    EXPECT_EQ(delegate.events, expected);
    EXPECT_TRUE(relauncher.programs.isEmpty());
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/1.0.0"));
    // The tree must equal the listing taken before publishing: no new version and no staging
    // leftovers.
    EXPECT_EQ(installation.everything(), before);
    EXPECT_TRUE(updater->canCheckForUpdates());
}

// Free counterpart of signedRelease for the table's lambdas, which receive the key as an argument.
Publication signedWith(const testing::SigningKey& key, const std::vector<TarEntry>& entries) {
    const QByteArray archive = testing::makeTar(entries);
    return Publication{.archive = archive, .signature = key.sign(archive)};
}

// A valid 2.1.0 installation with one extra entry at the end.
std::vector<TarEntry> withEntry(TarEntry extra) {
    std::vector<TarEntry> entries = testing::installationEntries("2.1.0");
    entries.push_back(std::move(extra));
    return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Updates, RejectedUpdate,
    ::testing::Values(
        RejectedCase{"Tampered",
                     [](const testing::SigningKey& key) {
                         Publication release = signedWith(key, testing::installationEntries("2.1.0"));
                         // XORs 0x20 into the middle byte after signing, so the served bytes no
                         // longer match the signature.
                         release.archive[release.archive.size() / 2] ^= 0x20;
                         return release;
                     },
                     true, "signature does not match"},
        RejectedCase{"Unsigned",
                     [](const testing::SigningKey& key) {
                         Publication release = signedWith(key, testing::installationEntries("2.1.0"));
                         // An empty signature makes feedFor leave out the edSignature attribute.
                         release.signature.clear();
                         return release;
                     },
                     true, "not signed"},
        RejectedCase{"SignedByAnotherKey",
                     [](const testing::SigningKey&) {
                         // Signed by a separately made SigningKey, not the fixture's release key.
                         return signedWith(testing::SigningKey(), testing::installationEntries("2.1.0"));
                     },
                     true, "signature does not match"},
        RejectedCase{"FeedSaysLonger",
                     [](const testing::SigningKey& key) {
                         Publication release = signedWith(key, testing::installationEntries("2.1.0"));
                         // The feed claims 100 bytes more than are served.
                         release.length = release.archive.size() + 100;
                         return release;
                     },
                     true, "but the feed says"},
        RejectedCase{"FeedSaysShorter",
                     [](const testing::SigningKey& key) {
                         Publication release = signedWith(key, testing::installationEntries("2.1.0"));
                         // The feed claims 100 bytes fewer than are served.
                         release.length = release.archive.size() - 100;
                         return release;
                     },
                     true, "larger than the feed says"},
        RejectedCase{"TruncatedButSigned",
                     [](const testing::SigningKey& key) {
                         // Signed after cutting, so the signature holds and the damage appears
                         // only while unpacking.
                         const QByteArray whole = testing::makeTar(testing::installationEntries("2.1.0"));
                         const QByteArray truncated = whole.left(whole.size() / 2);
                         return Publication{.archive = truncated, .signature = key.sign(truncated)};
                     },
                     false, "The update archive is damaged"},
        RejectedCase{"ClimbingEntry",
                     [](const testing::SigningKey& key) {
                         // ../x climbs out of the unpacking folder.
                         return signedWith(key, withEntry({.path = "../x", .contents = "escaped"}));
                     },
                     false, "outside its folder (../x)"},
        RejectedCase{"AbsoluteEntry",
                     [](const testing::SigningKey& key) {
                         return signedWith(key,
                                           withEntry({.path = "/tmp/kelvane-updater-test", .contents = "x"}));
                     },
                     false, "outside its folder (/tmp/kelvane-updater-test)"},
        RejectedCase{"LinkOutThenFileThroughIt",
                     [](const testing::SigningKey& key) {
                         // share/escape links to ../../1.0.0/bin: from share, .. is the unpacking
                         // folder and the next .. is versions, so it reaches versions/1.0.0/bin,
                         // and the following entry would write the old version's kelvane through
                         // it.
                         std::vector<TarEntry> entries = withEntry({.path = "share/escape",
                                                                    .kind = TarEntry::Kind::symlink,
                                                                    .linkTarget = "../../1.0.0/bin"});
                         entries.push_back(
                             {.path = "share/escape/kelvane", .contents = "#!/bin/sh\necho owned\n"});
                         return signedWith(key, entries);
                     },
                     false, "link that points outside its folder (share/escape)"},
        RejectedCase{"PlainHttpArchive",
                     [](const testing::SigningKey& key) {
                         Publication release = signedWith(key, testing::installationEntries("2.1.0"));
                         release.plainHttp = true;
                         return release;
                     },
                     true, "not offered over HTTPS"},
        RejectedCase{"OlderReleaseRelabelled",
                     [](const testing::SigningKey& key) {
                         // The archive holds 0.9.0 while the feed calls it 9.0.0; the signature is
                         // valid, so only the version found inside exposes it.
                         Publication release = signedWith(key, testing::installationEntries("0.9.0"));
                         release.version = "9.0.0";
                         return release;
                     },
                     false, "holds Kelvane 0.9.0, not 9.0.0"},
        RejectedCase{"NoSignedVersionInside",
                     [](const testing::SigningKey& key) {
                         std::vector<TarEntry> entries = testing::installationEntries("2.1.0");
                         // Drops the last entry, which the expected message shows is the one that
                         // names the version.
                         entries.pop_back();
                         return signedWith(key, entries);
                     },
                     false, "does not say which version it holds"},
        RejectedCase{"DanglingLinkChainOut",
                     [](const testing::SigningKey& key) {
                         // share/up points at .., the unpacking folder itself, which is inside;
                         // share/out then follows up/../2.2.0/bin to versions/2.2.0/bin. Read as
                         // text, share/up/../2.2.0/bin collapses to share/2.2.0/bin and looks
                         // inside, so only following the link shows it leaving.
                         std::vector<TarEntry> entries = withEntry(
                             {.path = "share/up", .kind = TarEntry::Kind::symlink, .linkTarget = ".."});
                         entries.push_back({.path = "share/out",
                                            .kind = TarEntry::Kind::symlink,
                                            .linkTarget = "up/../2.2.0/bin"});
                         return signedWith(key, entries);
                     },
                     false, "link that points outside its folder (share/out)"},
        RejectedCase{"NoApplicationInside",
                     [](const testing::SigningKey& key) {
                         // A signed archive holding only a README.
                         return signedWith(key, {{.path = "README", .contents = "nothing to run"}});
                     },
                     false, "does not hold the Kelvane application"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxUpdater, PlainHttpFeedIsNeverFetched) {
    publish(signedRelease(testing::installationEntries("2.1.0")));
    const QStringList before = installation.everything();
    AppcastUpdaterSettings plain = settings();
    // Only the feed's scheme changes to http; everything else stays as the loopback settings have
    // it.
    plain.feedAddress.setScheme(QStringLiteral("http"));
    auto updater = makeUpdater(plain);
    runUserCheck(*updater);
    EXPECT_EQ(driver.errors,
              QStringList{QStringLiteral("The update feed is not served over HTTPS, so it was not read.")});
    EXPECT_EQ(delegate.events, QStringList{"finished: " + driver.errors.value(0)});
    // The refusal comes before any request, so the server saw none at all.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(installation.everything(), before);
}

TEST_F(LinuxUpdater, AnInstallerThatCannotRunInstallsNothing) {
    publish(signedRelease(testing::installationEntries("2.1.0")));
    const QStringList before = installation.everything();
    AppcastUpdaterSettings withoutInstaller = settings();
    // A path under the installation root where no program exists.
    withoutInstaller.installerProgram = installation.root() + QStringLiteral("/no-such-installer");
    auto updater = makeUpdater(withoutInstaller);
    runUserCheck(*updater);
    ASSERT_EQ(driver.errors.size(), 1);
    EXPECT_TRUE(
        driver.errors.first().startsWith(QStringLiteral("The update installer could not be started: ")))
        << driver.errors.first().toStdString();
    // The installer failure takes the failed slot after found, with no downloaded event before it.
    EXPECT_EQ(delegate.events, (QStringList{found, "failed 2.1.0: " + driver.errors.first(),
                                            "finished: " + driver.errors.first()}));
    EXPECT_EQ(installation.everything(), before);
    EXPECT_TRUE(relauncher.programs.isEmpty());
}

TEST_F(LinuxUpdater, FeedThatIsNotXmlIsReportedOnAUserCheck) {
    server.answer(QStringLiteral("/appcast.xml"), HttpsAnswer::file("<html><body>Moved"));
    auto updater = makeUpdater();
    runUserCheck(*updater);
    ASSERT_EQ(driver.errors.size(), 1);
    EXPECT_TRUE(driver.errors.first().startsWith(QStringLiteral("The update feed could not be read: ")));
    // No found event: the cycle ends as soon as the feed fails to parse.
    EXPECT_EQ(delegate.events, QStringList{"finished: " + driver.errors.first()});
    EXPECT_TRUE(driver.offered.empty());
}

TEST_F(LinuxUpdater, FeedThatCannotBeFetchedEndsTheCycleWithTheReason) {
    server.answer(QStringLiteral("/appcast.xml"), HttpsAnswer::withStatus(404, "gone"));
    auto updater = makeUpdater();
    runUserCheck(*updater);
    ASSERT_EQ(driver.errors.size(), 1);
    EXPECT_TRUE(driver.errors.first().contains(QStringLiteral("status 404")))
        << driver.errors.first().toStdString();
}

TEST_F(LinuxUpdater, ItemsWithoutVersionOrAddressOfferNothing) {
    // The first item has no version and the second no address, so both are skipped and the feed
    // offers nothing.
    server.answer(QStringLiteral("/appcast.xml"),
                  HttpsAnswer::file(
                      R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
        <item><enclosure url="http://127.0.0.1:9/a.tar.gz" length="10"/></item>
        <item><enclosure length="10" sparkle:version="9.0"/></item>
        </channel></rss>)"));
    auto updater = makeUpdater();
    runUserCheck(*updater);
    // A user check that finds nothing tells the driver, passing the installed version 1.0.0.
    EXPECT_EQ(driver.noUpdateFound, QStringList{QStringLiteral("1.0.0")});
    EXPECT_EQ(delegate.events, QStringList{finished});
}

TEST_F(LinuxUpdater, BackgroundCheckWithNothingNewShowsNothing) {
    // Feed version 1.0 is not newer than the installed 1.0.0, so the unsigned one-byte archive is
    // never needed.
    publish(Publication{.archive = "x", .signature = {}, .length = -1, .version = "1.0"});
    auto updater = makeUpdater();
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(testing::waitUntil([&] { return delegate.finishedCycles > 0; }, 30s));
    // A background check with nothing new shows neither a no-update notice nor an error.
    EXPECT_TRUE(driver.noUpdateFound.isEmpty());
    EXPECT_TRUE(driver.errors.isEmpty());
    EXPECT_EQ(delegate.events, QStringList{finished});
}

TEST_F(LinuxUpdater, EachCycleStartsBySweepingStaleLeftovers) {
    publish(Publication{.archive = "x", .signature = {}, .length = -1, .version = "1.0"});
    const QStringList before = installation.everything();
    // A hidden staging folder under versions, made after before was taken.
    const QString staging = installation.root() + QStringLiteral("/versions/.unpacking-q1W2e3");
    ASSERT_TRUE(QDir().mkpath(staging + QStringLiteral("/bin")));
    AppcastUpdaterSettings sweeping = settings();
    QStringList asked;
    bool allowed = false;
    // The updater asks this callback, with a path and a time, before removing a leftover; asked
    // records each path relative to the root.
    sweeping.maySweepLeftovers = [&](const QString& path, const QDateTime&) {
        asked.append(QDir(installation.root()).relativeFilePath(path));
        return allowed;
    };
    auto updater = makeUpdater(sweeping);
    // Constructing the updater already asks once; refused, the folder stays.
    EXPECT_EQ(asked, QStringList{QStringLiteral("versions/.unpacking-q1W2e3")});

    allowed = true;
    runUserCheck(*updater);

    // A second question came at the cycle's start; allowed this time, the folder is removed, so
    // the tree matches the listing taken before it was made.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(installation.everything(), before);
}

TEST_F(LinuxUpdater, RemindMeLaterDownloadsNothing) {
    publish(signedRelease(testing::installationEntries("2.1.0")));
    // The user picks remind me later at the offer, so the archive is never requested.
    driver.installUpdate = false;
    const QStringList before = installation.everything();
    auto updater = makeUpdater();
    runUserCheck(*updater);
    EXPECT_EQ(delegate.events, (QStringList{found, finished}));
    EXPECT_EQ(archiveRequests(), 0);
    EXPECT_EQ(installation.everything(), before);
}

TEST_F(LinuxUpdater, DecliningTheRelaunchInstallsNothing) {
    publish(signedRelease(testing::installationEntries("2.1.0")));
    // The user accepts the download but declines install and relaunch: downloaded, then finished,
    // with nothing installed.
    driver.installAndRelaunch = false;
    const QStringList before = installation.everything();
    auto updater = makeUpdater();
    runUserCheck(*updater);
    EXPECT_EQ(delegate.events, (QStringList{found, downloaded, finished}));
    EXPECT_EQ(installation.everything(), before);
    EXPECT_TRUE(relauncher.programs.isEmpty());
}

TEST_F(LinuxUpdater, PostponedRelaunchSwitchesOnlyWhenTheHandlerIsCalledAndOnlyOnce) {
    publish(signedRelease(testing::installationEntries("2.1.0")));
    delegate.postpone = true;
    auto updater = makeUpdater();
    updater->checkForUpdates();
    // Postponing hands the relaunch handler to the delegate; the test waits until it holds one.
    ASSERT_TRUE(testing::waitUntil([&] { return static_cast<bool>(delegate.heldHandler); }, 30s));
    // Letting events run for 50 ms shows that nothing switches on its own while the handler is
    // held.
    testing::processEventsFor(50ms);
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/1.0.0"));
    EXPECT_TRUE(relauncher.programs.isEmpty());
    // The cycle stays open until the handler runs: no new check and no finished cycle yet.
    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_EQ(delegate.finishedCycles, 0);

    delegate.heldHandler();
    // The second call must do nothing: one relaunch and one finished event in all.
    delegate.heldHandler();
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/2.1.0"));
    EXPECT_EQ(relauncher.programs, QStringList{installation.program()});
    EXPECT_EQ(delegate.events,
              (QStringList{found, downloaded, willInstall, postpone, willRelaunch, finished}));
}

TEST_F(LinuxUpdater, HandlerCalledAfterTheUpdaterIsGoneDoesNothing) {
    publish(signedRelease(testing::installationEntries("2.1.0")));
    delegate.postpone = true;
    auto updater = makeUpdater();
    updater->checkForUpdates();
    ASSERT_TRUE(testing::waitUntil([&] { return static_cast<bool>(delegate.heldHandler); }, 30s));
    // Destroys the updater while the delegate still holds its handler; calling it afterwards must
    // leave the old version current and start nothing.
    updater.reset();
    delegate.heldHandler();
    EXPECT_EQ(installation.currentTarget(), QStringLiteral("versions/1.0.0"));
    EXPECT_TRUE(relauncher.programs.isEmpty());
}

TEST_F(LinuxUpdater, AutomaticChecksAreOnUntilTheUserTurnsThemOff) {
    auto updater = makeUpdater();
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    // The choice is stored in the settings file under updates/automaticallyCheck, so a new updater
    // built from the same settings starts with it off.
    updater->setAutomaticallyChecksForUpdates(false);
    updater.reset();
    EXPECT_FALSE(makeUpdater()->automaticallyChecksForUpdates());
    EXPECT_FALSE(QSettings(settings().settingsFile, QSettings::IniFormat)
                     .value(QStringLiteral("updates/automaticallyCheck"))
                     .toBool());
}

struct UnavailableCase {
    const char* name;
    QByteArray publicKey;
    bool feed;
    bool portable;
    const char* reason;
    // Whether the reason reaches the driver as an error, once.
    bool announced;
};

class UnavailableUpdates : public LinuxUpdater, public ::testing::WithParamInterface<UnavailableCase> {};

TEST_P(UnavailableUpdates, NeverCheck) {
    AppcastUpdaterSettings custom = settings();
    // "test key" marks rows that keep the loopback key; any other value, empty included, replaces
    // it.
    if (GetParam().publicKey != "test key") {
        custom.publicKey = GetParam().publicKey;
    }
    // Clearing the feed address or the installation makes the build unable to update, for the
    // row's reason.
    if (!GetParam().feed) {
        custom.feedAddress = QUrl();
    }
    if (!GetParam().portable) {
        custom.installation = std::nullopt;
    }
    auto updater = makeUpdater(custom);
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_EQ(updater->unavailableReason(), QString::fromUtf8(GetParam().reason));
    // Both checks must be ignored: no request reaches the server and no cycle finishes.
    updater->checkForUpdates();
    updater->checkForUpdatesInBackground();
    testing::processEventsFor(50ms);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(delegate.finishedCycles, 0);
    const QStringList announcement =
        GetParam().announced ? QStringList{QString::fromUtf8(GetParam().reason)} : QStringList{};
    EXPECT_EQ(driver.errors, announcement);
    // Said once: the next start keeps quiet.
    auto again = makeUpdater(custom);
    testing::processEventsFor(50ms);
    EXPECT_EQ(driver.errors, announcement);
}

// Only the package-manager installation announces its reason; a missing key, a key that is not
// base64 and a missing feed share one silent reason.
INSTANTIATE_TEST_SUITE_P(
    Builds, UnavailableUpdates,
    ::testing::Values(UnavailableCase{"NoKey", "", true, true,
                                      "This build of Kelvane does not update itself.", false},
                      UnavailableCase{"KeyNotBase64", "%%%", true, true,
                                      "This build of Kelvane does not update itself.", false},
                      UnavailableCase{"NoFeed", "test key", false, true,
                                      "This build of Kelvane does not update itself.", false},
                      UnavailableCase{"PackageManagerInstallation", "test key", true, false,
                                      "Updates for this installation come from your package manager.", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvane
