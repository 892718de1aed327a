/*
 * Checks parseBoundedJson and parseJsonObject against a table of texts. Each ParseCase pairs a
 * text with either the json value it must yield or the JsonDamage it must report. The single
 * parameterised test always compares the kind, and compares line and column only for malformed
 * text. nestedArrays builds depth probes around maximumJsonDepth, and the last test requires
 * parseJsonObject to answer only for an undamaged object within the depth limit.
 */
#include "service/bounded_json.h"
#include "service/json_object_file.h"

#include <gtest/gtest.h>
#include <ostream>
#include <variant>

namespace kelvane {
namespace {

using nlohmann::json;
using Kind = JsonDamage::Kind;

// For a depth of 3 this gives "[[[]]]": each array sits inside the previous one, so the text's
// depth equals the argument.
QByteArray nestedArrays(std::size_t depth) {
    return QByteArray(qsizetype(depth), '[') + QByteArray(qsizetype(depth), ']');
}

struct ParseCase {
    const char* name;
    QByteArray text;
    std::variant<json, JsonDamage> expected;
};

// Makes the test output name a case by its name rather than by its text, which can run to 100000
// characters.
void PrintTo(const ParseCase& parseCase, std::ostream* out) {
    *out << parseCase.name;
}

class BoundedJsonParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(BoundedJsonParsing, GivesTheValueOrWhereTheTextIsDamaged) {
    const std::variant<json, JsonDamage> parsed = parseBoundedJson(GetParam().text);
    if (const auto* expected = std::get_if<JsonDamage>(&GetParam().expected)) {
        // ASSERT stops the case when the wrong alternative came back and prints what did come
        // back, so the std::get calls after it cannot throw.
        ASSERT_TRUE(std::holds_alternative<JsonDamage>(parsed)) << std::get<json>(parsed).dump();
        const JsonDamage& damage = std::get<JsonDamage>(parsed);
        EXPECT_EQ(damage.kind, expected->kind);
        // TooDeep damage carries no position, so only malformed text is checked for line and
        // column.
        if (expected->kind == Kind::Malformed) {
            EXPECT_EQ(damage.line, expected->line);
            EXPECT_EQ(damage.column, expected->column);
        }
    } else {
        ASSERT_TRUE(std::holds_alternative<json>(parsed))
            << "damaged at " << std::get<JsonDamage>(parsed).line << ":"
            << std::get<JsonDamage>(parsed).column;
        EXPECT_EQ(std::get<json>(parsed), std::get<json>(GetParam().expected));
    }
}

// Line and column are one-based and counted in characters.
JsonDamage at(int line, int column) {
    return JsonDamage{.kind = Kind::Malformed, .line = line, .column = column};
}

const JsonDamage tooDeep{.kind = Kind::TooDeep};

INSTANTIATE_TEST_SUITE_P(
    Texts, BoundedJsonParsing,
    ::testing::Values(
        ParseCase{"Object", R"({"b": [1, 2.5, "x", null, true], "a": {"c": -3}})",
                  json::parse(R"({"a": {"c": -3}, "b": [1, 2.5, "x", null, true]})")},
        ParseCase{"Scalar", "7", json(7)},
        ParseCase{"LaterDuplicateWins", R"({"a": 1, "a": 2})", json{{"a", 2}}},
        ParseCase{"LargestUnsigned", R"([18446744073709551615])", json::array({18446744073709551615u})},
        ParseCase{"IntegerBeyond64BitsBecomesADouble", "[18446744073709551616]",
                  json::array({18446744073709551616.0})},
        ParseCase{"AtTheDepthLimit", nestedArrays(maximumJsonDepth),
                  json::parse(nestedArrays(maximumJsonDepth).toStdString())},
        ParseCase{"OneLevelTooDeep", nestedArrays(maximumJsonDepth + 1), tooDeep},
        ParseCase{"FarTooDeep", nestedArrays(100000), tooDeep},
        ParseCase{"FarTooDeepAndUnclosed", QByteArray(100000, '{'), at(1, 2)},
        ParseCase{"FarTooDeepObjects", QByteArray(100000, '[') + "{\"a\":", tooDeep},
        ParseCase{"NumberBeyondADoubleNamedByItsFirstCharacter",
                  "{\n  \"port\": 47821,\n  \"agentStat\": 1e400\n}\n", at(3, 16)},
        ParseCase{"NegativeNumberBeyondADouble", "[1, -1e999]", at(1, 5)},
        ParseCase{"EmptyText", "", at(1, 1)},
        ParseCase{"TruncatedAfterTheLastLine", "{\n  \"directories\": [", at(2, 19)},
        ParseCase{"MisspeltLiteral", "{\n  \"a\": tru\n}", at(2, 11)},
        ParseCase{"MissingValue", R"({"k":})", at(1, 6)},
        ParseCase{"ColumnsCountCharactersNotBytes", "{\"name\": \"Kochbücher €\", x}", at(1, 26)},
        ParseCase{"InvalidUtf8", "{\"name\": \"Caf\xe9\"}", at(1, 15)},
        ParseCase{"TextAfterTheValue", "{} x", at(1, 4)},
        ParseCase{"Comment", "{} // the agent's", at(1, 4)}),
    [](const auto& info) { return std::string(info.param.name); });

// Wrapping maximumJsonDepth - 1 arrays in an object reaches exactly the limit and parses. One more
// level makes the answer absent, as do a top-level array and a number beyond a double.
TEST(JsonObjectFile, OnlyABoundedObjectIsAnAnswer) {
    EXPECT_EQ(parseJsonObject(R"({"jobs": []})"), json({{"jobs", json::array()}}));
    EXPECT_EQ(parseJsonObject("[]"), std::nullopt);
    EXPECT_EQ(parseJsonObject("{\"a\": " + nestedArrays(maximumJsonDepth - 1) + "}"),
              json::parse("{\"a\": " + nestedArrays(maximumJsonDepth - 1).toStdString() + "}"));
    EXPECT_EQ(parseJsonObject("{\"a\": " + nestedArrays(maximumJsonDepth) + "}"), std::nullopt);
    EXPECT_EQ(parseJsonObject(R"({"jobs": [], "x": 1e400})"), std::nullopt);
}

} // namespace
} // namespace kelvane
