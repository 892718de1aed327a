// Prints the longest stall of the event loop while an update of about 200 MB is checked and unpacked:
// first on the event loop itself, then through kelvane-update-installer as the updater does it.
#include "update-installer/archive_signature.h"
#include "update-installer/version_unpacking.h"
#include "updates/portable_installation.h"
#include "updates/update_installer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sodium.h>
#include <unistd.h>

namespace {

// 20 files of 10 MiB each make the 200 MiB of payload.
constexpr int payloadFiles = 20;
constexpr qint64 payloadFileSize = qint64(10) * 1024 * 1024;

void addFile(archive* writer, const char* path, const QByteArray& contents, int mode) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, mode);
    archive_entry_set_size(entry, contents.size());
    archive_write_header(writer, entry);
    archive_write_data(writer, contents.constData(), static_cast<size_t>(contents.size()));
    archive_entry_free(entry);
}

// A gzip tar of version 2.1.0 with 200 MB of incompressible payload, like a release with its runtime.
void writeArchive(const QString& path) {
    // The payload is random and will not shrink, so gzip level 1 keeps writing fast without making
    // the archive larger than a higher level would.
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_set_filter_option(writer, "gzip", "compression-level", "1");
    archive_write_open_filename(writer, QFile::encodeName(path).constData());
    addFile(writer, "bin/kelvane", "#!/bin/sh\necho 2.1.0\n", 0755);
    addFile(writer, "share/kelvane/version", "2.1.0\n", 0644);
    // A fixed seed makes the archive identical on every run; the one buffer is refilled for each
    // file, so no two payload files match.
    std::mt19937_64 random(7);
    QByteArray payload(payloadFileSize, Qt::Uninitialized);
    for (int index = 0; index < payloadFiles; ++index) {
        // Values are copied 8 bytes at a time; 10 MiB is a multiple of 8, so every byte is
        // written.
        for (qsizetype at = 0; at + 8 <= payload.size(); at += 8) {
            const std::uint64_t value = random();
            std::memcpy(payload.data() + at, &value, 8);
        }
        addFile(writer, QByteArrayLiteral("share/kelvane/payload-") + QByteArray::number(index), payload,
                0644);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// The whole archive is read into memory and given a detached libsodium signature, returned in
// Base64 for the installer.
QString sign(const QString& path, const unsigned char* secretKey) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<unsigned long long>(bytes.size()), secretKey);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64());
}

// Measures the longest gap between ticks of a 5 ms timer while the loop runs.
class StallMeter {
public:
    // Each 5 ms tick records the time since the previous tick, so the longest gap is the longest
    // the loop went without running timers.
    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    qint64 stop() {
        // The extra tick counts a stall still under way when stop is called, which no timer tick
        // would have ended.
        tick();
        timer_.stop();
        return longest_;
    }

private:
    void tick() { longest_ = std::max(longest_, clock_.restart()); }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

struct Setup {
    QString root;
    QString archive;
    QString signature;
    QByteArray publicKey;
};

void report(const char* how, qint64 stall, qint64 total) {
    std::printf("%-34s longest event-loop stall %6lld ms, whole install %6lld ms\n", how,
                static_cast<long long>(stall), static_cast<long long>(total));
    std::fflush(stdout);
}

QCoro::Task<> measure(const Setup& setup) {
    StallMeter meter;
    QElapsedTimer total;
    const kelvane::PortableInstallation portable(setup.root);

    // As the updater did it before: verification and unpacking on the event loop.
    meter.start();
    total.start();
    // The 20 ms delay gives the meter a few ticks first; the lambda then blocks the loop through
    // verification and unpacking, and that whole block becomes one gap.
    QTimer::singleShot(20, [&] {
        kelvane::verifyArchiveSignature(setup.archive, setup.signature, setup.publicKey);
        kelvane::unpackVersion(portable, kelvane::VersionArchive{.version = QStringLiteral("2.1.0"),
                                                                 .archivePath = setup.archive,
                                                                 .programName = QStringLiteral("kelvane"),
                                                                 .runningVersion = QStringLiteral("1.0.0")});
    });
    // The sleep can only resume once the blocked loop runs again, so the total includes all of the
    // work.
    co_await QCoro::sleepFor(std::chrono::milliseconds(40));
    report("in process (before):", meter.stop(), total.elapsed());
    // Removing the unpacked version lets the second pass unpack 2.1.0 into the same state.
    QDir(setup.root + QStringLiteral("/versions/2.1.0")).removeRecursively();

    // As the updater does it now. A named request: GCC 12 destroys temporaries in a co_await twice.
    const kelvane::UpdateInstaller installer(QStringLiteral(KELVANE_UPDATE_INSTALLER));
    const kelvane::UpdateInstaller::Installation installation{
        .archivePath = setup.archive,
        .base64Signature = setup.signature,
        .base64PublicKey = setup.publicKey,
        .version = QStringLiteral("2.1.0"),
        .runningVersion = QStringLiteral("1.0.0"),
        .root = setup.root,
        .programName = QStringLiteral("kelvane"),
    };
    meter.start();
    total.start();
    // Both steps are awaited, so the loop keeps running and the meter keeps ticking unless the
    // helper's handling still blocks it.
    co_await installer.verify(setup.archive, setup.signature, setup.publicKey);
    co_await installer.install(installation);
    report("kelvane-update-installer (after):", meter.stop(), total.elapsed());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // libsodium must be initialised before the key pair and the signature are made.
    if (sodium_init() < 0) {
        return 1;
    }
    QTemporaryDir work;
    // The root imitates an installed 1.0.0: a versions folder and a relative current link pointing
    // at it.
    const QString root = work.path() + QStringLiteral("/Kelvane");
    QDir().mkpath(root + QStringLiteral("/versions/1.0.0/bin"));
    ::symlink("versions/1.0.0", QFile::encodeName(root + QStringLiteral("/current")).constData());
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    const Setup setup{
        .root = root,
        .archive = work.path() + QStringLiteral("/Kelvane-2.1.0.tar.gz"),
        .signature = {},
        .publicKey = QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64(),
    };
    writeArchive(setup.archive);
    // Setup is const, so the signature goes into a copy.
    Setup signedSetup = setup;
    signedSetup.signature = sign(setup.archive, secretKey);
    std::printf("archive: %lld MB compressed, %lld MB unpacked\n",
                static_cast<long long>(QFile(setup.archive).size() / (1024 * 1024)),
                static_cast<long long>(payloadFiles * payloadFileSize / (1024 * 1024)));
    int status = 0;
    // A zero-delay timer starts the coroutine once exec is running, since measure needs the loop
    // for its timers; signedSetup and status outlive it, so both may be passed by reference.
    QTimer::singleShot(0, [&] {
        [](const Setup& s, int& result) -> QCoro::Task<> {
            try {
                co_await measure(s);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "update_stall: %s\n", error.what());
                result = 1;
            }
            // Quitting on success and on error alike lets exec return and main hand back status.
            QCoreApplication::quit();
        }(signedSetup, status);
    });
    application.exec();
    return status;
}
