/*
 * Tests open-gallery.mjs, which takes one address and hands a web address to the desktop opener.
 * The fixture writes fake xdg-open and open scripts into a temporary home, in separate folders
 * that record their arguments, fail with status 4, stay in the foreground, or are missing
 * altogether. It picks one of them by putting that folder first on PATH, and it writes the gallery
 * configuration that KELVANE_CONFIG points to. The suites check which addresses are passed on
 * unchanged or rewritten onto the gallery, which are refused before any opener runs, the need for
 * a display on Linux, and how a failing, missing or lingering opener is reported.
 */
#include "agent/agent_script.h"
#include "support/temp_home.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <signal.h>
#include <unistd.h>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

const QString gallery = QStringLiteral("https://gallery.example.com");

// The graphical session the script sees; an absent variable is unset.
struct Display {
    // By default only an X11 display is set, so tests that do not care about the display still get
    // an opener run on Linux.
    std::optional<QString> x11 = QStringLiteral(":0");
    std::optional<QString> wayland = std::nullopt;
};

// Runs open-gallery.mjs with fake desktop openers first on PATH; each records the arguments it was given.
class OpenGalleryTest : public ::testing::Test {
protected:
    // The recording opener writes its argument count and then each argument on its own line into
    // the record file, whose path is placed in single quotes inside the script.
    void SetUp() override {
        // Linux uses xdg-open and macOS open; the same fake stands in for both.
        for (const char* opener : {"xdg-open", "open"}) {
            home.writeScript(QStringLiteral("bin/") + QLatin1String(opener),
                             "printf '%s\\n' \"$#\" \"$@\" > '" + recordPath().toUtf8() + "'\n");
        }
        // Both failing openers print the same message and exit with 4, and ReportsAFailingOpener
        // looks for both in the script's error line.
        home.writeScript(QStringLiteral("failing/xdg-open"),
                         "echo 'no method available for this address' >&2\nexit 4\n");
        home.writeScript(QStringLiteral("failing/open"),
                         "echo 'no method available for this address' >&2\nexit 4\n");
        // An opener that stays in the foreground, as xdg-open does when it starts the browser itself. It
        // records its process id and whether any of its standard streams is a pipe.
        for (const char* opener : {"xdg-open", "open"}) {
            // The record is written to a .tmp file and then renamed, so the test never reads half
            // a record; exec makes sleep take over the shell's process, so the recorded process id
            // is the one that keeps running.
            home.writeScript(
                QStringLiteral("foreground/") + QLatin1String(opener),
                "{ echo $$; for fd in 0 1 2; do [ -p /dev/fd/$fd ] && echo \"pipe $fd\"; done; } > '" +
                    foregroundRecordPath().toUtf8() + ".tmp'\nmv '" + foregroundRecordPath().toUtf8() +
                    ".tmp' '" + foregroundRecordPath().toUtf8() + "'\nexec sleep 600\n");
        }
        // A folder that exists but holds no opener, for ReportsAMissingOpener.
        home.writeFile(QStringLiteral("empty/.keep"), {});
        useGallery(gallery);
    }

    // The configuration always has port 47821 and an empty access token; galleryURL is written
    // only when given, so nullopt gives a configuration without a gallery.
    void useGallery(const std::optional<QString>& galleryUrl) {
        QJsonObject config{{"port", 47821}, {"accessToken", ""}};
        if (galleryUrl) {
            config.insert("galleryURL", *galleryUrl);
        }
        home.writeFile(QStringLiteral("gallery.config.json"), QJsonDocument(config).toJson());
    }

    ScriptExit openGallery(const QStringList& arguments, const QString& openerFolder = QStringLiteral("bin"),
                           const Display& display = {}, std::chrono::milliseconds deadline = 60s) {
        // Inherited display variables are removed first, so only the Display argument decides what
        // the script sees.
        QProcessEnvironment environment = agentEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (display.x11) {
            environment.insert(QStringLiteral("DISPLAY"), *display.x11);
        }
        if (display.wayland) {
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), *display.wayland);
        }
        // The chosen folder comes before /usr/bin and /bin so its fake opener wins while the
        // script still finds its other tools; for "empty" those system folders are left out, so no
        // real opener can be found either.
        environment.insert(
            QStringLiteral("PATH"),
            home.path() + QLatin1Char('/') + openerFolder +
                (openerFolder == QStringLiteral("empty") ? QString() : QStringLiteral(":/usr/bin:/bin")));
        // These KELVANE_ variables are set after agentEnvironment has removed any the developer
        // had, so only these values count.
        environment.insert(QStringLiteral("KELVANE_CONFIG"),
                           home.path() + QStringLiteral("/gallery.config.json"));
        environment.insert(QStringLiteral("KELVANE_APP_VERSION"), QStringLiteral("1.0.0"));
        return runScript(agentScript(QStringLiteral("open-gallery.mjs")), arguments, environment, deadline);
    }

    QString recordPath() const { return home.path() + QStringLiteral("/opener-arguments.txt"); }
    QString foregroundRecordPath() const { return home.path() + QStringLiteral("/foreground-opener.txt"); }

    // The foreground opener's record: its process id first, then one line per standard stream that is a pipe.
    QStringList foregroundRecord() const {
        // Returns an empty list while the record does not exist, meaning the opener never ran or
        // has not yet renamed its record into place.
        QFile record(foregroundRecordPath());
        return record.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList{};
    }

    // The opener's arguments, one per line after their count; nullopt when the opener never ran.
    std::optional<QStringList> openerArguments() const {
        QFile record(recordPath());
        if (!record.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        QStringList lines = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'));
        if (lines.size() < 2 || lines.takeLast() != QString()) {
            return QStringList{QStringLiteral("<malformed record>")};
        }
        const int count = lines.takeFirst().toInt();
        return count == lines.size() ? std::optional(lines) : QStringList{QStringLiteral("<count mismatch>")};
    }

    // The scripts, the records and the configuration all live in this temporary home.
    TempHome home;
};

struct AcceptedCase {
    const char* name;
    const char* address;
    const char* opened;
};

void PrintTo(const AcceptedCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class OpenGalleryAcceptedTest : public OpenGalleryTest, public ::testing::WithParamInterface<AcceptedCase> {};

// The opener must receive exactly one argument, equal to the expected address.
TEST_P(OpenGalleryAcceptedTest, HandsTheOpenerOneWebAddress) {
    const ScriptExit exit = openGallery({QString::fromUtf8(GetParam().address)});
    ASSERT_TRUE(exit.exitedNormally);
    EXPECT_EQ(exit.exitCode, 0) << exit.standardError.constData();
    EXPECT_EQ(openerArguments(), QStringList{QString::fromUtf8(GetParam().opened)});
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, OpenGalleryAcceptedTest,
    ::testing::Values(AcceptedCase{"GalleryOrigin", "https://gallery.example.com",
                                   "https://gallery.example.com"},
                      AcceptedCase{"LocalWithQuery", "http://localhost:3000/albums/7?sort=date&dir=desc#top",
                                   "http://localhost:3000/albums/7?sort=date&dir=desc#top"},
                      AcceptedCase{"UpperCaseKeptAsIs", "HTTPS://Gallery.Example.com/Album",
                                   "HTTPS://Gallery.Example.com/Album"},
                      AcceptedCase{"ShellCharacters", "https://gallery.example.com/a;b|c&d`e`$(f)'g'\"h\"*",
                                   "https://gallery.example.com/a;b|c&d`e`$(f)'g'\"h\"*"},
                      AcceptedCase{"KelvaneLinkPath", "kelvane://albums/42?shared=1",
                                   "https://gallery.example.com/albums/42?shared=1"},
                      AcceptedCase{"KelvaneLinkBare", "kelvane://", "https://gallery.example.com/"},
                      AcceptedCase{"KelvaneLinkCannotChangeHost", "kelvane:////evil.example/steal",
                                   "https://gallery.example.com/evil.example/steal"},
                      AcceptedCase{"KelvaneLinkBackslashes", "kelvane:\\\\evil.example",
                                   "https://gallery.example.com/evil.example"}),
    [](const auto& info) { return std::string(info.param.name); });

// configuredGallery defaults to the shared gallery; nullopt writes a configuration without
// galleryURL.
struct RefusedCase {
    const char* name;
    QStringList arguments;
    std::optional<QString> configuredGallery = gallery;
};

void PrintTo(const RefusedCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class OpenGalleryRefusedTest : public OpenGalleryTest, public ::testing::WithParamInterface<RefusedCase> {};

// A refusal must fail with a one-line reason, and the record must be absent, showing that the
// opener never ran.
TEST_P(OpenGalleryRefusedTest, RefusesWithoutRunningTheOpener) {
    useGallery(GetParam().configuredGallery);
    const ScriptExit exit = openGallery(GetParam().arguments);
    ASSERT_TRUE(exit.exitedNormally);
    EXPECT_NE(exit.exitCode, 0);
    EXPECT_TRUE(isOneLineReason(exit.standardError));
    EXPECT_EQ(openerArguments(), std::nullopt);
}

// The cases cover a wrong argument count, option-like arguments, schemes other than http and
// https, a missing host or scheme, stray whitespace, and kelvane links when the gallery is missing
// or is not a web address.
INSTANTIATE_TEST_SUITE_P(
    Arguments, OpenGalleryRefusedTest,
    ::testing::Values(
        RefusedCase{"NoArgument", {}},
        RefusedCase{"TwoAddresses", {"https://a.example", "https://b.example"}}, RefusedCase{"Empty", {""}},
        RefusedCase{"FileUrl", {"file:///etc/passwd"}}, RefusedCase{"ShortOption", {"-x"}},
        RefusedCase{"LongOption", {"--help"}}, RefusedCase{"JavaScript", {"javascript:alert(1)"}},
        RefusedCase{"Ftp", {"ftp://gallery.example.com/file"}}, RefusedCase{"NoHost", {"https://"}},
        RefusedCase{"NoScheme", {"gallery.example.com"}},
        RefusedCase{"SchemeWithoutSlashes", {"https:gallery.example.com"}},
        RefusedCase{"LeadingSpace", {" https://gallery.example.com"}},
        RefusedCase{"EmbeddedNewline", {"https://gallery.example.com/\n-x"}},
        RefusedCase{"KelvaneLinkWithoutGallery", {"kelvane://albums/42"}, std::nullopt},
        RefusedCase{"KelvaneLinkWithFileGallery", {"kelvane://albums/42"}, QStringLiteral("file:///etc")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenGalleryTest, ReportsAFailingOpener) {
    // Both the opener's exit status and its own message must appear in the script's single error
    // line.
    const ScriptExit exit = openGallery({gallery}, QStringLiteral("failing"));
    ASSERT_TRUE(exit.exitedNormally);
    EXPECT_NE(exit.exitCode, 0);
    ASSERT_TRUE(isOneLineReason(exit.standardError));
    EXPECT_TRUE(exit.standardError.contains("status 4")) << exit.standardError.constData();
    EXPECT_TRUE(exit.standardError.contains("no method available")) << exit.standardError.constData();
}

// The script must neither hold its caller until the browser quits nor leave the browser where a time
// limit that ends the script's process group would reach it.
TEST_F(OpenGalleryTest, LeavesAnOpenerThatStaysInTheForegroundRunningInASessionOfItsOwn) {
    // The 30-second deadline is far shorter than the opener's 600-second sleep, so a script that
    // waited for the opener would be killed and reported as not having exited normally.
    const ScriptExit exit = openGallery({gallery}, QStringLiteral("foreground"), {}, 30s);
    const QStringList record = foregroundRecord();
    ASSERT_FALSE(record.isEmpty()) << "the opener never ran";
    const pid_t opener = record.first().toInt();
    ASSERT_GT(opener, 1);
    // Signal 0 only tests whether the process exists; liveness, session and group are read before
    // the opener is killed at the end of the test.
    const bool openerAlive = ::kill(opener, 0) == 0;
    const pid_t session = ::getsid(opener);
    const pid_t group = ::getpgid(opener);
    ::kill(opener, SIGKILL);

    EXPECT_TRUE(exit.exitedNormally) << "the script waited for the opener";
    EXPECT_EQ(exit.exitCode, 0) << exit.standardError.constData();
    EXPECT_TRUE(openerAlive) << "the opener did not outlive the script";
    // A session and process group both equal to the opener's own id mean it leads a new session,
    // so signals sent to the script's group cannot reach it.
    EXPECT_EQ(session, opener);
    EXPECT_EQ(group, opener);
    // Lines after the process id name standard streams that are pipes; none may remain, so the
    // opener holds no pipe the caller could wait on.
    EXPECT_EQ(record.mid(1), QStringList{}) << "the opener shares a pipe";
}

struct DisplayCase {
    const char* name;
    Display display;
    bool opened;
};

void PrintTo(const DisplayCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class OpenGalleryDisplayTest : public OpenGalleryTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(OpenGalleryDisplayTest, NeedsAGraphicalDisplayOnLinux) {
#ifdef __APPLE__
    GTEST_SKIP() << "a Mac's opener needs no display variable";
#endif
    // Only the Display argument changes between cases; the opener folder is the recording one.
    const ScriptExit exit = openGallery({gallery}, QStringLiteral("bin"), GetParam().display);
    ASSERT_TRUE(exit.exitedNormally);
    if (GetParam().opened) {
        EXPECT_EQ(exit.exitCode, 0) << exit.standardError.constData();
        EXPECT_EQ(openerArguments(), QStringList{gallery});
        return;
    }
    // The caller recognises this status and the line's beginning, and shows the address instead.
    EXPECT_EQ(exit.exitCode, 3);
    ASSERT_TRUE(isOneLineReason(exit.standardError));
    EXPECT_TRUE(exit.standardError.startsWith("open-gallery: no display:")) << exit.standardError.constData();
    // With no display the script prints the address on standard output instead of opening it.
    EXPECT_EQ(exit.standardOutput, gallery.toUtf8() + '\n');
    EXPECT_EQ(openerArguments(), std::nullopt);
}

// BothEmpty sets both variables to empty strings, which must count as having no display at all,
// just like Neither.
INSTANTIATE_TEST_SUITE_P(
    Sessions, OpenGalleryDisplayTest,
    ::testing::Values(DisplayCase{.name = "X11", .display = {.x11 = QStringLiteral(":0")}, .opened = true},
                      DisplayCase{.name = "Wayland",
                                  .display = {.x11 = std::nullopt, .wayland = QStringLiteral("wayland-0")},
                                  .opened = true},
                      DisplayCase{.name = "Neither", .display = {.x11 = std::nullopt}, .opened = false},
                      DisplayCase{.name = "BothEmpty",
                                  .display = {.x11 = QString(), .wayland = QString()},
                                  .opened = false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenGalleryTest, ReportsAMissingOpener) {
    // With PATH limited to the empty folder, no opener can be found, and the reason has to say
    // "not found".
    const ScriptExit exit = openGallery({gallery}, QStringLiteral("empty"));
    ASSERT_TRUE(exit.exitedNormally);
    EXPECT_NE(exit.exitCode, 0);
    ASSERT_TRUE(isOneLineReason(exit.standardError));
    EXPECT_TRUE(exit.standardError.contains("not found")) << exit.standardError.constData();
}

} // namespace
} // namespace kelvane::testing
