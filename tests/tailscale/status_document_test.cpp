/*
 * Pins down decodeStatusDocument, which turns Tailscale status JSON into a TailscaleStatusDocument
 * whose fields are all optional: backend state, sign-in address, the self node's DNS name and user
 * ID, the tailnet name and the users' login names. The table cases show that members the decoder
 * does not keep are still checked, at every level. A fault in any member, kept or skipped, yields
 * nullopt for the whole document rather than a partial result. Fixture tests use documents as
 * Tailscale prints them. Limit tests cover a large tailnet, bounded nesting and a 100 MiB member,
 * and input tests show padded, copied and borrowed buffers decode alike.
 */
#include "support/tailscale_status_generator.h"
#include "tailscale/tailscale_status_document.h"

#include <QFile>
#include <gtest/gtest.h>
#include <string>

namespace kelvane {
namespace {

using Users = std::map<QString, TailscaleUser>;

// Copies with an explicit length, so bytes such as \xff or \x01 in the case text reach the decoder
// unchanged and nothing relies on a terminating zero.
std::optional<TailscaleStatusDocument> decode(const std::string& text) {
    return decodeStatusDocument(QByteArray(text.data(), qsizetype(text.size())));
}

// KELVANE_TEST_SUPPORT_DIR comes from the build as a string literal pasted before the folder name.
// A missing file records a failure, and readAll on the unopened file returns empty bytes, which
// then fail to decode.
QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(KELVANE_TEST_SUPPORT_DIR "/tailscale-fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    }
    return file.readAll();
}

// One table row; its name also becomes the gtest case name, through PrintTo and the name generator
// below.
struct DecodeCase {
    const char* name;
    std::string json;
    std::optional<TailscaleStatusDocument> expected; // nothing: the whole document fails
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class StatusDocumentDecoding : public ::testing::TestWithParam<DecodeCase> {};

// The whole optional document is compared, so each case also checks that no other field was
// filled.
TEST_P(StatusDocumentDecoding, GivesTheRecordsOrFailsAsAWhole) {
    EXPECT_EQ(decode(GetParam().json), GetParam().expected);
}

// Aggregates with designated initialisers would trip -Wmissing-field-initializers; these stay readable.
TailscaleStatusDocument withState(const char* state) {
    // Fields left unset stay nullopt, so an expected document states only what the case's JSON
    // should yield.
    TailscaleStatusDocument document;
    document.backendState = QString::fromUtf8(state);
    return document;
}
TailscaleSelfNode selfNode(std::optional<QString> dnsName, std::optional<std::uint64_t> userID) {
    TailscaleSelfNode node;
    node.dnsName = std::move(dnsName);
    node.userID = userID;
    return node;
}
// The state defaults to nullopt, so most Self cases expect no BackendState.
TailscaleStatusDocument withSelf(TailscaleSelfNode self, std::optional<QString> state = std::nullopt) {
    TailscaleStatusDocument document;
    document.backendState = std::move(state);
    document.selfNode = std::move(self);
    return document;
}
TailscaleStatusDocument withUserID(std::uint64_t id) {
    return withSelf(selfNode(std::nullopt, id));
}
TailscaleStatusDocument withUsers(Users users) {
    TailscaleStatusDocument document;
    document.users = std::move(users);
    return document;
}
TailscaleStatusDocument withAuthURL(QString address) {
    TailscaleStatusDocument document;
    document.authURL = std::move(address);
    return document;
}
TailscaleStatusDocument withTailnet(QString name) {
    TailscaleStatusDocument document;
    document.currentTailnet = TailscaleTailnet{name};
    return document;
}
TailscaleUser user(std::optional<QString> loginName) {
    return TailscaleUser{std::move(loginName)};
}

std::string manyOtherMembers() {
    std::string json = R"({"BackendState":"Running")";
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        json += ",\"Peer" + n + R"(":{"TailscaleIPs":["100.64.0.)" + n +
                R"("],"Capabilities":[{"a":[[]]}],"User":"x"})";
        json += ",\"Addr" + n + "\":[1,2.5e3,-7,true,false,null,\"s\"]";
    }
    return json + "}";
}

// UserID must be a whole number from 0 to 18446744073709551615 (2^64 − 1). 12.000, 1.2e1 and -0
// give 12, 12 and 0, while 2^64, 2e19, -5, 5.5, 5e-1 and text fail, and 27046283713496113, above
// 2^53, must come back exact. Skipped members follow other rules: an integer beyond 64 bits and
// 1.5e-400 pass, but 1e400 fails. So do leading zeros, a bare minus, bad escapes, control
// characters, invalid UTF-8, and a colon or second value after a string.
INSTANTIATE_TEST_SUITE_P(
    Documents, StatusDocumentDecoding,
    ::testing::Values(
        DecodeCase{"EmptyObject", "{}", TailscaleStatusDocument{}},
        DecodeCase{"NullMembersAreAbsent",
                   R"({"BackendState":null,"Self":null,"CurrentTailnet":null,"User":null,"AuthURL":null})",
                   TailscaleStatusDocument{}},
        DecodeCase{"OtherMembersSkipped", manyOtherMembers(), withState("Running")},
        DecodeCase{
            "KeysAreCaseSensitive",
            R"({"backendState":"Running","self":{"UserID":1},"users":{"1":{}},"currentTailnet":{"Name":"x"}})",
            TailscaleStatusDocument{}},
        DecodeCase{"EscapedKeyIsTheSameKey", R"({"Backend\u0053tate":"Running"})", withState("Running")},
        DecodeCase{"EscapesInValuesDecoded", R"({"BackendState":"Caf\u00e9 \"ok\""})",
                   withState("Caf\u00e9 \"ok\"")},
        DecodeCase{"LaterDuplicateWins", R"({"BackendState":"Stopped","BackendState":"Running"})",
                   withState("Running")},
        DecodeCase{"SelfFields",
                   R"({"Self":{"ID":"n1","DNSName":"mac.tail.ts.net.","UserID":5,"Online":true}})",
                   withSelf(selfNode(QStringLiteral("mac.tail.ts.net."), 5))},
        DecodeCase{"SignInAddress", R"({"AuthURL":"https://login.tailscale.com/a/1c9e"})",
                   withAuthURL(QStringLiteral("https://login.tailscale.com/a/1c9e"))},
        DecodeCase{"SignInAddressNumber", R"({"AuthURL":1})", std::nullopt},
        DecodeCase{"TailnetName", R"({"CurrentTailnet":{"Name":"zez@example.com","MagicDNSEnabled":true}})",
                   withTailnet(QStringLiteral("zez@example.com"))},
        DecodeCase{"UserWithoutLoginName", R"({"User":{"12":{}}})", withUsers({{QStringLiteral("12"), {}}})},
        DecodeCase{"UserKeysKeptAsWritten", R"({"User":{"007":{"LoginName":"a@b.c","ID":7}}})",
                   withUsers({{QStringLiteral("007"), user(QStringLiteral("a@b.c"))}})},
        DecodeCase{"LargestUserID", R"({"Self":{"UserID":18446744073709551615}})",
                   withUserID(18446744073709551615u)},
        DecodeCase{"UserIDBeyondDoublePrecision", R"({"Self":{"UserID":27046283713496113}})",
                   withUserID(27046283713496113u)},
        DecodeCase{"UserIDWholeNumberWithFraction", R"({"Self":{"UserID":12.000}})", withUserID(12)},
        DecodeCase{"UserIDWholeNumberWithExponent", R"({"Self":{"UserID":1.2e1}})", withUserID(12)},
        DecodeCase{"UserIDNegativeZero", R"({"Self":{"UserID":-0}})", withUserID(0)},
        DecodeCase{"UserIDTooLarge", R"({"Self":{"UserID":18446744073709551616}})", std::nullopt},
        DecodeCase{"UserIDTooLargeByExponent", R"({"Self":{"UserID":2e19}})", std::nullopt},
        DecodeCase{"UserIDNegative", R"({"Self":{"UserID":-5}})", std::nullopt},
        DecodeCase{"UserIDFractional", R"({"Self":{"UserID":5.5}})", std::nullopt},
        DecodeCase{"UserIDTinyFraction", R"({"Self":{"UserID":5e-1}})", std::nullopt},
        DecodeCase{"UserIDText", R"({"Self":{"UserID":"5"}})", std::nullopt},
        DecodeCase{"UserIDMalformedNumber", R"({"Self":{"UserID":1.2.3}})", std::nullopt},
        DecodeCase{"BackendStateNumber", R"({"BackendState":1})", std::nullopt},
        DecodeCase{"BackendStateMisspeltNull", R"({"BackendState":nul})", std::nullopt},
        DecodeCase{"DNSNameNumber", R"({"Self":{"DNSName":7}})", std::nullopt},
        DecodeCase{"SelfArray", R"({"Self":[]})", std::nullopt},
        DecodeCase{"TailnetText", R"({"CurrentTailnet":"zez@example.com"})", std::nullopt},
        DecodeCase{"TailnetNameBoolean", R"({"CurrentTailnet":{"Name":true}})", std::nullopt},
        DecodeCase{"UserMapOfStrings", R"({"User":{"12":"zez@example.com"}})", std::nullopt},
        DecodeCase{"UserEntryNull", R"({"User":{"12":null}})", std::nullopt},
        DecodeCase{"UserMapArray", R"({"User":[{"LoginName":"a"}]})", std::nullopt},
        DecodeCase{"LoginNameNumber", R"({"User":{"12":{"LoginName":12}}})", std::nullopt},
        DecodeCase{"BadEscapeInReadValue", R"({"BackendState":"Run\qning"})", std::nullopt},
        DecodeCase{"EmptyText", "", std::nullopt}, DecodeCase{"OnlyWhiteSpace", " \n", std::nullopt},
        DecodeCase{"TopLevelArray", "[]", std::nullopt},
        DecodeCase{"TopLevelString", R"("Running")", std::nullopt},
        DecodeCase{"TopLevelNull", "null", std::nullopt},
        DecodeCase{"NotJSON", "Tailscale is stopped.", std::nullopt},
        DecodeCase{"TruncatedInSkippedMember", R"({"BackendState":"Running","Peer":{"a":[1,2)", std::nullopt},
        DecodeCase{"TruncatedAfterLastMember", R"({"BackendState":"Running")", std::nullopt},
        DecodeCase{"TextAfterTheObject", R"({"BackendState":"Running"} trailing)", std::nullopt},
        DecodeCase{"TwoObjects", R"({"BackendState":"Running"}{})", std::nullopt},
        DecodeCase{"InvalidUTF8InSkippedMember", "{\"BackendState\":\"Running\",\"HostName\":\"\xff\xfe\"}",
                   std::nullopt},
        DecodeCase{"ControlCharacterInString", "{\"BackendState\":\"Run\x01ning\"}", std::nullopt},
        // Members the decoder does not keep must still be JSON, at every level.
        DecodeCase{"MisspeltLiteralInSkippedMember", R"({"BackendState":"Running","Peer":{"a":tru}})",
                   std::nullopt},
        DecodeCase{"LiteralWithTrailingLetters", R"({"BackendState":"Running","TUN":truest})", std::nullopt},
        DecodeCase{"LeadingZeroInSkippedMember", R"({"X":01,"BackendState":"Running"})", std::nullopt},
        DecodeCase{"BareMinusInSkippedMember", R"({"X":-,"BackendState":"Running"})", std::nullopt},
        DecodeCase{"NumberBeyondADouble", R"({"RxBytes":1e400,"BackendState":"Running"})", std::nullopt},
        DecodeCase{"BadEscapeInSkippedMember", R"({"X":"\x","BackendState":"Running"})", std::nullopt},
        DecodeCase{"BadEscapeInSkippedKey", R"({"\q":1,"BackendState":"Running"})", std::nullopt},
        DecodeCase{"MissingValue", R"({"k":})", std::nullopt},
        DecodeCase{"MissingComma", R"({"Peer":[1 2],"BackendState":"Running"})", std::nullopt},
        DecodeCase{"TrailingCommaInArray", R"({"Peer":[1,],"BackendState":"Running"})", std::nullopt},
        DecodeCase{"TrailingCommaInObject", R"({"Peer":{"a":1,},"BackendState":"Running"})", std::nullopt},
        DecodeCase{"MissingColon", R"({"Peer":{"a" 1},"BackendState":"Running"})", std::nullopt},
        DecodeCase{"ControlCharacterInSkippedMember",
                   "{\"HostName\":\"a\x01b\",\"BackendState\":\"Running\"}", std::nullopt},
        DecodeCase{"DamageInsideSelf", R"({"Self":{"DNSName":"a.","Online":nul}})", std::nullopt},
        DecodeCase{"DamageInsideTailnet", R"({"CurrentTailnet":{"Name":"x","MagicDNSEnabled":fals}})",
                   std::nullopt},
        DecodeCase{"DamageInsideAUserProfile", R"({"User":{"1":{"LoginName":"a","Roles":[01]}}})",
                   std::nullopt},
        DecodeCase{"IntegerBeyond64BitsInSkippedMember",
                   R"({"RxBytes":18446744073709551616,"BackendState":"Running"})", withState("Running")},
        DecodeCase{"TinyNumberInSkippedMember", R"({"Load":1.5e-400,"BackendState":"Running"})",
                   withState("Running")},
        DecodeCase{"ColonAfterASkippedString", R"({"Self":{"PublicKey": "a": [1],"DNSName":"x."}})",
                   std::nullopt},
        DecodeCase{"ColonAfterASkippedTopLevelString", R"({"Version": "1": 2,"BackendState":"Running"})",
                   std::nullopt},
        DecodeCase{"ColonAfterAUserIDWithFraction", R"({"Self":{"UserID":12.0: 1}})", std::nullopt},
        DecodeCase{"SecondValueAfterASkippedString", R"({"Version": "1" "2","BackendState":"Running"})",
                   std::nullopt},
        DecodeCase{"BadEscapeAfterGoodOnes", R"({"A":"a\nb","B":"c","C":"d\qe","BackendState":"Running"})",
                   std::nullopt},
        DecodeCase{"BadEscapeInAKeyAfterAnEscapedQuote",
                   R"({"A":"say \"hi\"","B\x":1,"BackendState":"Running"})", std::nullopt},
        DecodeCase{"BadUnicodeEscapeInSkippedMember", R"({"A":"\u12G4","BackendState":"Running"})",
                   std::nullopt},
        DecodeCase{"EscapesInSkippedKeysAndStrings",
                   R"({"A\u0041":"\"\\\/\b\f\n\r\t\u00e9","B":["\n",{"\t":"x"}],"BackendState":"Running"})",
                   withState("Running")},
        DecodeCase{
            "EveryKindOfValueInSkippedMembers",
            R"({"A":[{},[],"",0,-0.5e+3,true,false,null,{"b\u00e9":"\ud83d\ude00\n"}],"BackendState":"Running"})",
            withState("Running")}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// The user map stays keyed by the decimal ID text as written, including the tagged-devices
// profile, and Self's UserID equals one of those keys.
TEST(StatusDocumentFixtures, RunningDocumentAsTailscalePrintsIt) {
    const auto document = decodeStatusDocument(fixture(QStringLiteral("running.json")));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->backendState, QStringLiteral("Running"));
    EXPECT_EQ(document->selfNode,
              (TailscaleSelfNode{.dnsName = QStringLiteral("zez-macbook.tail4cf9.ts.net."),
                                 .userID = 27046283713496113u}));
    EXPECT_EQ(document->currentTailnet, TailscaleTailnet{QStringLiteral("zez@example.com")});
    EXPECT_EQ(document->users,
              (Users{{QStringLiteral("27046283713496113"), user(QStringLiteral("zez@example.com"))},
                     {QStringLiteral("5528120946183320"), user(QStringLiteral("tagged-devices"))}}));
}

// Setting authURL to an empty QString makes it present but empty, unlike nullopt. Because null
// members count as absent, the fixture's AuthURL must be empty text; every other field must be
// absent.
TEST(StatusDocumentFixtures, LoggedOutDocumentHasOnlyItsStateAndNoSignInAddress) {
    const auto document = decodeStatusDocument(fixture(QStringLiteral("logged-out.json")));
    ASSERT_TRUE(document);
    TailscaleStatusDocument expected = withState("NeedsLogin");
    expected.authURL = QString();
    EXPECT_EQ(*document, expected);
}

TEST(StatusDocumentFixtures, SignInUnderWayCarriesItsAddress) {
    const auto document = decodeStatusDocument(fixture(QStringLiteral("needs-login.json")));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->backendState, QStringLiteral("NeedsLogin"));
    EXPECT_EQ(document->authURL, QStringLiteral("https://login.tailscale.com/a/1c9e5b2a7f3d"));
}

TEST(StatusDocumentFixtures, TruncatedAnywhereFails) {
    const QByteArray whole = fixture(QStringLiteral("running.json"));
    // Every cut that leaves out the closing brace, inside strings, numbers, keys and skipped members.
    for (qsizetype length = 0; length < whole.lastIndexOf('}'); length += 7) {
        // Each prefix at 0, 7, 14 and so on must fail, and the message reports any length that
        // decoded.
        EXPECT_FALSE(decodeStatusDocument(whole.left(length))) << "cut at " << length;
    }
}

TEST(StatusDocumentLimits, LargeTailnetDecodes) {
    testing::GeneratedTailnet tailnet;
    // 10000 peers and 300 users; the user map must still come back in full.
    tailnet.peers = 10000;
    tailnet.users = 300;
    const auto document = decode(testing::generateStatusDocument(tailnet));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->backendState, QStringLiteral("Running"));
    EXPECT_EQ(document->selfNode->userID, tailnet.selfUserID);
    ASSERT_TRUE(document->users);
    EXPECT_EQ(document->users->size(), 300u);
    // User keys are the decimal text of the ID, so the self user is found under QString::number of
    // its UserID.
    EXPECT_EQ(document->users->at(QString::number(tailnet.selfUserID)).loginName,
              QStringLiteral("zez@example.com"));
}

std::string nested(std::size_t depth, bool closed) {
    // The innermost object's UserID is text, which would fail if read as Self's UserID, so a pass
    // shows it was skipped. closed decides whether the arrays are closed again.
    std::string json = R"({"BackendState":"Running","Self":{"DNSName":"a.","Deep":)";
    json.append(depth, '[');
    json += R"({"UserID":"not read at this depth"})";
    if (closed) {
        json.append(depth, ']');
    }
    return json + "}}";
}

// The document, self and the skipped member's arrays make `depth` + 3 levels, 256 at most.
TEST(StatusDocumentLimits, NestingInsideSkippedMembersIsBounded) {
    // Depth 253 gives exactly 256 levels and decodes, with Self keeping only its DNSName; depth
    // 254 gives 257 and fails.
    EXPECT_EQ(decode(nested(253, true)),
              withSelf(selfNode(QStringLiteral("a."), std::nullopt), QStringLiteral("Running")));
    EXPECT_FALSE(decode(nested(254, true)));
    // Far deeper input fails too, whether closed, unclosed, bare arrays, or unclosed objects
    // alone.
    EXPECT_FALSE(decode(nested(100000, true)));
    EXPECT_FALSE(decode(nested(100000, false)));
    EXPECT_FALSE(decode(std::string(100000, '[') + std::string(100000, ']')));
    EXPECT_FALSE(decode(std::string(100000, '{')));
}

TEST(StatusDocumentLimits, HundredMegabyteDocument) {
    std::string json = R"({"BackendState":"Running","Padding":")";
    // 100u << 20 is 104,857,600 x characters inside a skipped string; Self's UserID after it must
    // still be read.
    json.append(100u << 20, 'x');
    json += R"(","Self":{"UserID":9}})";
    EXPECT_EQ(decode(json), withSelf(selfNode(std::nullopt, 9), QStringLiteral("Running")));
}

TEST(StatusDocumentInput, ReadInPlaceOrCopiedAlike) {
    const QByteArray exact = fixture(QStringLiteral("running.json"));
    QByteArray padded = exact;
    // reserveParserPadding must leave the bytes equal to the original, and the padded copy must
    // decode to the same document as the exact one.
    reserveParserPadding(padded);
    ASSERT_TRUE(decodeStatusDocument(exact));
    EXPECT_EQ(decodeStatusDocument(padded), decodeStatusDocument(exact));
    EXPECT_EQ(padded, exact);
    // A view of part of a larger buffer must not read the bytes after its end as document text.
    const QByteArray whole = QByteArray(R"({"BackendState":"Running"})") + R"(,"tail":1})";
    // left(26) is exactly {"BackendState":"Running"}. fromRawData then points at the same 26 bytes
    // of whole without copying, so the following ,"tail":1} is still in memory right after the
    // view and must be ignored.
    EXPECT_EQ(decodeStatusDocument(whole.left(26)), withState("Running"));
    EXPECT_EQ(decodeStatusDocument(QByteArray::fromRawData(whole.constData(), 26)), withState("Running"));
}

} // namespace
} // namespace kelvane
