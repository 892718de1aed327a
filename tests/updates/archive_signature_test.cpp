/*
 * Tests that verifyArchiveSignature accepts an archive file only when its exact bytes carry a
 * valid signature from the given key, and that decodePublicKey yields a 32-byte key or nothing.
 * The parameterised test signs one archive with a fresh key pair and then applies one tamper. Only
 * after that does it write the archive to a temporary folder and verify it. Each refusal must
 * throw UpdateError whose user-facing text contains the case's phrase.
 */
#include "signing_key.h"
#include "support/files.h"
#include "update-installer/archive_signature.h"
#include "updates/update_error.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using KeyPair = testing::SigningKey;

// Each value but nothing changes the archive, the signature or the key after signing, so each one
// tests a different reason for refusal.
enum class Tamper {
    nothing,
    flipLastByte,
    appendByte,
    unsigned_,
    otherKey,
    notBase64,
    shortSignature,
    noKey
};

struct SignatureCase {
    const char* name;
    Tamper tamper;
    const char* messagePart; // nullptr: accepted
};

class ArchiveSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(ArchiveSignature, AcceptsOnlyTheWholeArchiveSignedByTheKey) {
    const KeyPair signer;
    const KeyPair stranger;
    // 300 KiB followed by a marker, so the flipped or appended byte lies far from the start; a
    // check that read only a prefix would miss it.
    QByteArray archive(300 * 1024, 'k');
    archive.append("end of the archive");
    QString signature = signer.sign(archive);
    QByteArray key = signer.base64PublicKey();
    switch (GetParam().tamper) {
    case Tamper::nothing:
        break;
    case Tamper::flipLastByte:
        archive[archive.size() - 1] = 'X';
        break;
    case Tamper::appendByte:
        archive.append('\n');
        break;
    case Tamper::unsigned_:
        signature.clear();
        break;
    case Tamper::otherKey:
        // Same bytes, valid signature, wrong key; the expected text is the same as for changed
        // bytes.
        signature = stranger.sign(archive);
        break;
    case Tamper::notBase64:
        signature = QStringLiteral("not base64 at all!");
        break;
    case Tamper::shortSignature:
        // This is valid base64 that decodes to 32 bytes, so it is refused for its length rather
        // than its encoding; both cases expect "malformed".
        signature = QString::fromLatin1(QByteArray(32, 's').toBase64());
        break;
    case Tamper::noKey:
        key.clear();
        break;
    }
    // The file is written after tampering, so every change above is what gets verified from disk.
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/update.tar.gz");
    testing::writeFile(path, archive);
    if (!GetParam().messagePart) {
        EXPECT_NO_THROW(verifyArchiveSignature(path, signature, key));
        return;
    }
    try {
        verifyArchiveSignature(path, signature, key);
        // Only UpdateError is caught; any other exception escapes and fails the test too.
        FAIL() << "the archive was accepted";
    } catch (const UpdateError& error) {
        EXPECT_TRUE(error.userFacingDescription().contains(QString::fromUtf8(GetParam().messagePart)))
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, ArchiveSignature,
    ::testing::Values(SignatureCase{"Signed", Tamper::nothing, nullptr},
                      SignatureCase{"Tampered", Tamper::flipLastByte, "does not match"},
                      SignatureCase{"Extended", Tamper::appendByte, "does not match"},
                      SignatureCase{"Unsigned", Tamper::unsigned_, "not signed"},
                      SignatureCase{"SignedByAnotherKey", Tamper::otherKey, "does not match"},
                      SignatureCase{"SignatureNotBase64", Tamper::notBase64, "malformed"},
                      SignatureCase{"SignatureTooShort", Tamper::shortSignature, "malformed"},
                      SignatureCase{"NoKeyInThisBuild", Tamper::noKey, "no valid key"}),
    [](const auto& info) { return std::string(info.param.name); });

// Exactly 32 decoded bytes give a key; 31 bytes, non-base64 text and empty input all give an empty
// array.
TEST(PublicKey, MustBeThirtyTwoBytesOfBase64) {
    EXPECT_EQ(decodePublicKey(QByteArray(32, 'a').toBase64()).size(), 32);
    EXPECT_TRUE(decodePublicKey(QByteArray(31, 'a').toBase64()).isEmpty());
    EXPECT_TRUE(decodePublicKey("#*not-base64*#").isEmpty());
    EXPECT_TRUE(decodePublicKey("").isEmpty());
}

} // namespace
} // namespace kelvane
