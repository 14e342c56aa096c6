/*
 * Checks what the JSON reader accepts, how it names and places what it refuses, and how typed
 * access reads the result. Text is parsed into a Document, whose root is a Value. Record, array
 * and map views are taken from a Value, and calls such as as_i64 turn leaves into C++ types, with
 * a JsonError on failure. Errors carry a kind, a message and a position whose line and column
 * count from 1. A small decoder at the end combines these steps and returns the first error it
 * meets.
 */
#include "zm_json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace zm_json {
namespace {

using Json = nlohmann::ordered_json;

// One expected error. All three fields have to match, so a right message at the wrong place still
// fails a case.
struct Failure {
    JsonErrorKind kind;
    std::string message;
    Position position;
};

testing::AssertionResult fails_with(const std::expected<Document, JsonError>& result,
                                    const Failure& want) {
    // Success is ruled out first because error() may not be called on an expected that holds a
    // value. The failure text carries the actual error, which EXPECT_TRUE then prints.
    if (result) return testing::AssertionFailure() << "parsed";
    const JsonError& e = result.error();
    if (e.kind() != want.kind || e.message() != want.message || e.position() != want.position) {
        return testing::AssertionFailure() << "got: " << e.display();
    }
    return testing::AssertionSuccess();
}

// --- Syntax -----------------------------------------------------------------

TEST(JsonReaderTest, SyntaxErrorsNameTheProblemAndWhereTheReaderStopped) {
    using K = JsonErrorKind;
    const std::pair<std::string, Failure> cases[] = {
        {"", {K::Eof, "EOF while parsing a value", {1, 1}}},
        {"  \n ", {K::Eof, "EOF while parsing a value", {2, 2}}},
        {R"({"a":1,})", {K::Syntax, "trailing comma", {1, 8}}},
        {"[1,]", {K::Syntax, "trailing comma", {1, 4}}},
        {R"({"a" 1})", {K::Syntax, "expected `:`", {1, 6}}},
        {"[1 2]", {K::Syntax, "expected `,` or `]`", {1, 4}}},
        {R"({"a":1 "b":2})", {K::Syntax, "expected `,` or `}`", {1, 8}}},
        {"{1:2}", {K::Syntax, "key must be a string", {1, 2}}},
        {"[01]", {K::Syntax, "invalid number", {1, 3}}},
        {"-a", {K::Syntax, "invalid number", {1, 2}}},
        {"1.e5", {K::Syntax, "invalid number", {1, 3}}},
        {"1.", {K::Eof, "EOF while parsing a value", {1, 3}}},
        {"[1e", {K::Eof, "EOF while parsing a value", {1, 4}}},
        {"1e400", {K::Syntax, "number out of range", {1, 1}}},
        {"[-1e400]", {K::Syntax, "number out of range", {1, 2}}},
        {"tru", {K::Eof, "EOF while parsing a value", {1, 4}}},
        {"trux", {K::Syntax, "expected ident", {1, 4}}},
        {"NaN", {K::Syntax, "expected value", {1, 1}}},
        {"'a'", {K::Syntax, "expected value", {1, 1}}},
        {"+1", {K::Syntax, "expected value", {1, 1}}},
        // A byte-order mark is not whitespace; file readers drop it first.
        {"\xEF\xBB\xBF{}", {K::Syntax, "expected value", {1, 1}}},
        {"\"abc", {K::Eof, "EOF while parsing a string", {1, 5}}},
        {"\"a\tb\"",
         {K::Syntax, "control character (\\u0000-\\u001F) found while parsing a string", {1, 3}}},
        {R"("\x")", {K::Syntax, "invalid escape", {1, 3}}},
        {R"("\u12G4")", {K::Syntax, "invalid escape", {1, 6}}},
        {R"("\u12)", {K::Eof, "EOF while parsing a string", {1, 6}}},
        {R"("\ud800")", {K::Syntax, "lone leading surrogate in hex escape", {1, 2}}},
        {R"("\ud800\u0041")", {K::Syntax, "lone leading surrogate in hex escape", {1, 2}}},
        {R"("x\udc00")", {K::Syntax, "lone trailing surrogate in hex escape", {1, 3}}},
        {"{} x", {K::Syntax, "trailing characters", {1, 4}}},
        {"[1]\n  ]", {K::Syntax, "trailing characters", {2, 3}}},
        {"1 2", {K::Syntax, "trailing characters", {1, 3}}},
        {"{\n  \"a\": [1,\n    2,,\n", {K::Syntax, "expected value", {3, 7}}},
        {"{\n  \"a\": [1", {K::Eof, "EOF while parsing a list", {2, 10}}},
        {R"({"a":1)", {K::Eof, "EOF while parsing an object", {1, 7}}},
        // Columns count characters, not bytes.
        {R"({"ключ": tru})", {K::Syntax, "expected ident", {1, 13}}},
    };
    for (const auto& [text, failure] : cases) {
        EXPECT_TRUE(fails_with(parse_text(text), failure)) << text;
    }
}

TEST(JsonReaderTest, AcceptsOneValueWithWhitespaceAround) {
    // A bare scalar is a complete document too; the top level need not be an object or array.
    for (const char* text : {" \n\t{}\r\n ", "null", "\"\"", "[]", "-0.5e-3", "0"}) {
        EXPECT_TRUE(parse_text(text).has_value()) << text;
    }
}

TEST(JsonReaderTest, CapsNestingDepth) {
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    // The limit itself is still accepted and one level more is refused. The expected column is a
    // literal, the place of the first bracket past a limit of 128, so changing kMaxDepth means
    // changing it as well.
    EXPECT_TRUE(parse_text(nested(kMaxDepth)).has_value());
    EXPECT_TRUE(fails_with(parse_text(nested(kMaxDepth + 1)),
                           {JsonErrorKind::Syntax, "recursion limit exceeded", {1, 129}}));
    // Far too deep for the stack if it recursed without limit.
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "{\"a\":";
    // The text is never closed and would be refused in any case; what counts is that the call
    // returns an error instead of exhausting the stack.
    EXPECT_FALSE(parse_text(deep).has_value());
}

// --- Text -------------------------------------------------------------------

TEST(JsonReaderTest, DecodesEscapes) {
    auto doc = parse_text(R"(["\u00e9\ud83d\ude00\/\n\"\\\b\f\r\t", "\u0000"])");
    ASSERT_TRUE(doc) << doc.error().display();
    EXPECT_EQ(doc->json()[0], "é😀/\n\"\\\b\f\r\t");
    // The expected value is built by length because a "\0" literal would compare as an empty
    // string. The decoded NUL must stay in the text.
    EXPECT_EQ(doc->json()[1], std::string(1, '\0'));
}

TEST(JsonReaderTest, RepairsInvalidUtf8OnlyWhenAskedToReadBytes) {
    // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
    // and the b would become part of it.
    const std::string bytes =
        "[\"a\xFF"
        "b\", \"\xE2\x82\"]";
    auto repaired = parse_bytes(bytes);
    ASSERT_TRUE(repaired) << repaired.error().display();
    EXPECT_EQ(repaired->json()[0],
              "a\xEF\xBF\xBD"
              "b");
    // The two bytes are the start of one three-byte character, so they are replaced by a single
    // U+FFFD rather than one for each byte.
    EXPECT_EQ(repaired->json()[1], "\xEF\xBF\xBD");

    // The same bytes are refused by parse_text, at the bad byte itself: bracket, quote and a fill
    // columns 1 to 3.
    EXPECT_TRUE(fails_with(parse_text(bytes),
                           {JsonErrorKind::Syntax, "invalid unicode code point", {1, 4}}));
    // Positions count the repaired characters.
    EXPECT_TRUE(fails_with(parse_bytes("[\"\xFF\xFF\", x]"),
                           {JsonErrorKind::Syntax, "expected value", {1, 8}}));
}

// --- Numbers ----------------------------------------------------------------

TEST(JsonReaderTest, IntegersKeepTheirExactValue) {
    auto doc = parse_text(
        "[18446744073709551615, -9223372036854775808, 9007199254740993, 1.0, 1E2, -0, "
        "18446744073709551616, -9223372036854775809]");
    ASSERT_TRUE(doc);
    const Json& j = doc->json();
    // Non-negative integers are stored as unsigned and negative ones as signed, which lets both
    // ends of the 64-bit ranges fit without rounding.
    EXPECT_TRUE(j[0].is_number_unsigned());
    EXPECT_EQ(j[0].get<std::uint64_t>(), 18446744073709551615ULL);
    EXPECT_TRUE(j[1].is_number_integer() && !j[1].is_number_unsigned());
    EXPECT_EQ(j[1].get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ(j[2].get<std::uint64_t>(), 9007199254740993ULL);
    // The spelling decides the type: a fraction or an exponent makes a float even when the value
    // is whole.
    EXPECT_TRUE(j[3].is_number_float());
    EXPECT_TRUE(j[4].is_number_float());
    // Integers have no negative zero, so -0 is kept as a double to preserve its sign.
    ASSERT_TRUE(j[5].is_number_float());
    EXPECT_TRUE(std::signbit(j[5].get<double>()));
    // Beyond 64 bits: the nearest double, as in ECMAScript.
    EXPECT_TRUE(j[6].is_number_float());
    EXPECT_EQ(j[6].get<double>(), 18446744073709551616.0);
    EXPECT_TRUE(j[7].is_number_float());
}

TEST(JsonReaderTest, ReadsNumbersTheSameWhateverTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the string that setlocale returns may be overwritten by the next
    // call to it.
    const std::string saved = previous ? previous : "C";
    // Any locale whose decimal separator is a comma will do; skip if none exists.
    if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // Both calls failed, which leaves the locale unchanged, so there is nothing to restore
        // before the test ends here.
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    auto doc = parse_text("[1.5, 2e-3]");
    // The locale is restored before the first assertion. A failing ASSERT leaves the function at
    // once and would pass the comma locale on to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->json()[0].get<double>(), 1.5);
    EXPECT_EQ(doc->json()[1].get<double>(), 0.002);
}

// --- Typed access -------------------------------------------------------------

TEST(JsonReaderTest, TypedAccessChecksTypesAndRangesAtTheValue) {
    auto doc = parse_text(R"({
  "s": "12", "n": -1, "f": 1.0, "e": 1e3,
  "big": 9223372036854775808, "huge": 18446744073709551616,
  "neg0": -0, "u32": 4294967296, "t": true, "nul": null,
  "arr": [], "obj": {}, "long": "0123456789012345678901234567890123456789012345678901234567890123456789"
})");
    ASSERT_TRUE(doc) << doc.error().display();
    auto record = doc->root().record();
    ASSERT_TRUE(record);
    // The lookup result is dereferenced unchecked, so only names present in the text above may be
    // passed.
    const auto at = [&](const char* name) { return *record->member(name); };
    // Generic because the accessors return expected types with different value types.
    const auto message = [](const auto& result) {
        return result ? std::string("ok") : result.error().message();
    };

    // "invalid type" means the value is of the wrong kind; "invalid value" means it is an integer
    // but outside the target's range.
    EXPECT_EQ(message(at("s").as_i64()), "invalid type: string \"12\", expected i64");
    EXPECT_EQ(message(at("n").as_u64()), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(message(at("f").as_i64()), "invalid type: floating point `1.0`, expected i64");
    // A whole float is not converted to an integer: 1e3 is refused and shown as 1000.0.
    EXPECT_EQ(message(at("e").as_i64()), "invalid type: floating point `1000.0`, expected i64");
    EXPECT_EQ(message(at("big").as_i64()),
              "invalid value: integer `9223372036854775808`, expected i64");
    // This is 2^64, one past the largest u64. The tree stores such a literal as a double, yet the
    // error still calls it an integer and shows its digits.
    EXPECT_EQ(message(at("huge").as_u64()),
              "invalid value: integer `18446744073709551616`, expected u64");
    EXPECT_EQ(message(at("neg0").as_i64()), "invalid type: floating point `-0.0`, expected i64");
    // 4294967296 is 2^32, one more than a u32 can hold.
    EXPECT_EQ(message(at("u32").as_u32()), "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(message(at("n").as<std::uint16_t>()), "invalid value: integer `-1`, expected u16");
    EXPECT_EQ(message(at("t").as_string()), "invalid type: boolean `true`, expected a string");
    EXPECT_EQ(message(at("nul").as_string()), "invalid type: null, expected a string");
    EXPECT_EQ(message(at("n").as_string()), "invalid type: integer `-1`, expected a string");
    EXPECT_EQ(message(at("s").as_bool()), "invalid type: string \"12\", expected a boolean");
    EXPECT_EQ(message(at("arr").record()), "invalid type: sequence, expected a record");
    EXPECT_EQ(message(at("obj").array()), "invalid type: map, expected a sequence");
    EXPECT_EQ(message(at("t").map()), "invalid type: boolean `true`, expected a map");
    // Long strings are cut in messages: the first 64 of the 70 characters are shown, followed by
    // three dots.
    EXPECT_EQ(message(at("long").as_i64()),
              "invalid type: string "
              "\"0123456789012345678901234567890123456789012345678901234567890123...\", "
              "expected i64");

    // Values refused above are accepted by an accessor whose range fits them. as_f64 also takes
    // integers, though the integer accessors refuse floats.
    EXPECT_EQ(at("n").as_i64().value(), -1);
    EXPECT_EQ(at("big").as_u64().value(), 9223372036854775808ULL);
    EXPECT_EQ(at("u32").as_i64().value(), 4294967296);
    EXPECT_EQ(at("n").as_f64().value(), -1.0);
    EXPECT_EQ(at("huge").as_f64().value(), 18446744073709551616.0);
    EXPECT_EQ(at("t").as_bool().value(), true);
    EXPECT_EQ(at("s").as_string().value(), "12");

    // Errors point at the value: "big" starts on line 3, column 10.
    const JsonError e = at("big").as_i64().error();
    EXPECT_EQ(e.kind(), JsonErrorKind::Data);
    EXPECT_EQ(e.position(), (Position{3, 10}));
    EXPECT_EQ(e.display(),
              "invalid value: integer `9223372036854775808`, expected i64 at line 3 column 10");
}

TEST(JsonReaderTest, RecordRefusesARepeatedMemberWhileMapKeepsFirstPlaceLastValue) {
    // Repeated keys are not a syntax error, so parsing succeeds, and the choice between refusing
    // and merging them is left to the view that is taken.
    auto doc = parse_text(R"({"a":1,"b":2,"a":3,"b":4})");
    ASSERT_TRUE(doc);
    // The generic tree has one member per key: first position, last value.
    EXPECT_EQ(doc->json().dump(), R"({"a":3,"b":4})");

    auto record = doc->root().record();
    ASSERT_FALSE(record);
    // Column 14 is where the second "a" key starts, so the error points at the repeat and not at
    // the first use.
    EXPECT_EQ(record.error().display(), "duplicate field `a` at line 1 column 14");

    auto map = doc->root().map();
    ASSERT_TRUE(map);
    std::vector<std::pair<std::string, std::int64_t>> entries;
    for (const auto& [key, value] : *map) entries.emplace_back(key, value.as_i64().value());
    EXPECT_EQ(entries, (decltype(entries){{"a", 3}, {"b", 4}}));
    // The value's position is that of the value kept.
    EXPECT_EQ(map->find("b")->position(), (Position{1, 24}));
}

TEST(JsonReaderTest, LargeObjectsFindRepeatedKeysToo) {
    // Keys k0 to k99 are followed by a second k7 and by last, which makes 102 members but 101
    // distinct keys. The repeat keeps index 7 and takes the new value, so last lands at index 100.
    std::string text = "{";
    for (int i = 0; i < 100; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":\"again\",\"last\":0}";
    auto doc = parse_text(text);
    ASSERT_TRUE(doc);
    auto map = doc->root().map();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 101u);
    EXPECT_EQ(map->at(7).key, "k7");
    EXPECT_EQ(map->at(7).value.as_string().value(), "again");
    EXPECT_EQ(map->at(100).key, "last");
    EXPECT_EQ(doc->root().record().error().message(), "duplicate field `k7`");
}

// Each repeated key is reported where it stands; finding those places must not
// walk the text again from its start, or many small records cost quadratic time.
TEST(JsonReaderTest, RepeatedKeysKeepTheLineAndColumnBookkeepingLinear) {
    constexpr int kRecords = 10'000;
    std::string text = "[";
    for (int i = 0; i < kRecords; ++i)
        text += i == 0 ? "\n{\"a\":0,\"a\":0}" : ",\n{\"a\":0,\"a\":0}";
    text += "]";

    detail::ParseStats stats;
    auto doc = detail::parse_text_counted(text, stats);
    ASSERT_TRUE(doc);
    // The text is 150,001 bytes, so about 300,000 walked bytes are allowed. Starting again from
    // the beginning for each of the 10,000 records would walk about 750 million.
    EXPECT_LE(stats.position_bytes_walked, 2 * text.size());
    ASSERT_EQ(doc->root().array()->size(), std::size_t{kRecords});
    const auto last = (*doc->root().array())[kRecords - 1].record();
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().position(), (Position{std::size_t{kRecords} + 1, 8}));
}

TEST(JsonReaderTest, RecordMembersAreFoundByExactNameAndNullCountsAsAbsentWhenOptional) {
    auto doc = parse_text(R"({"Name": 1, "name": null, "other": [{"x": 1}]})");
    ASSERT_TRUE(doc);
    auto record = doc->root().record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->required("Name")->as_i64().value(), 1);
    // member finds a null and returns it, while optional treats the same null as absent. A caller
    // that has to tell null from missing needs member.
    ASSERT_TRUE(record->member("name"));
    EXPECT_TRUE(record->member("name")->is_null());
    EXPECT_FALSE(record->optional("name"));
    EXPECT_FALSE(record->member("NAME"));
    auto missing = record->required("size");
    ASSERT_FALSE(missing);
    // A missing field has no place of its own, so the error points at the start of the record.
    EXPECT_EQ(missing.error().display(), "missing field `size` at line 1 column 1");
}

TEST(JsonReaderTest, ValuesStayValidWhenTheDocumentMoves) {
    auto parsed = parse_text(R"({"list": [10, 20, 30]})");
    ASSERT_TRUE(parsed);
    Document doc = std::move(*parsed);
    // The root is taken before the second move and used after it, so a Value must not depend on
    // the address of the Document object it came from.
    const Value root = doc.root();
    Document moved = std::move(doc);
    auto list = root.record()->required("list")->array();
    ASSERT_TRUE(list);
    std::vector<std::uint32_t> values;
    for (const Value v : *list) values.push_back(v.as_u32().value());
    EXPECT_EQ(values, (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_EQ((*list)[2].position(), (Position{1, 19}));
    // take_json consumes the document, so it comes last, after every use of root and list.
    EXPECT_EQ(std::move(moved).take_json()["list"][1], 20);
}

// --- A decoder as later documents write them -----------------------------------

struct FileEntry {
    // Empty stands for both an absent member and a null one; the decoder does not tell them apart.
    std::optional<std::string> url;
    std::optional<std::string> sha256;
    std::int64_t size = 0;

    // Lets the tests compare a whole FileMap with one ==, through pair and vector.
    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

using FileMap = std::vector<std::pair<std::string, FileEntry>>;

std::expected<FileEntry, JsonError> decode_file_entry(const Value& value) {
    // A repeated member is refused here, before any field is read, so it is reported ahead of a
    // wrong type inside the same record.
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    FileEntry entry;
    // The reads are chained and checked once at the end. status gives the first failure in call
    // order, so with both url and size wrong, url is reported. Members not named here, such as
    // "extra", are ignored.
    auto status = record->read("url", entry.url)
                      .read("sha256", entry.sha256)
                      .read_or("size", entry.size, 0)
                      .status();
    if (!status) return std::unexpected(status.error());
    return entry;
}

// {"files"?: map of FileEntry, ...}; a null map reads as empty.
std::expected<FileMap, JsonError> decode_files(std::string_view body) {
    // The whole body is parsed before anything is decoded, so a syntax error at its end wins over
    // a wrong type near its start.
    auto doc = parse_bytes(body);
    if (!doc) return std::unexpected(doc.error());
    auto top = doc->root().record();
    if (!top) return std::unexpected(top.error());
    FileMap files;
    auto member = top->optional("files");
    if (!member) return files;
    // Read as a map and not as a record because the keys are data: a repeated path is allowed and
    // its last value is used.
    auto map = member->map();
    if (!map) return std::unexpected(map.error());
    for (const auto& [key, value] : *map) {
        auto entry = decode_file_entry(value);
        // One bad entry fails the whole call, and the entries already collected are dropped.
        if (!entry) return std::unexpected(entry.error());
        // The key is copied and the entry moved, so the returned list owns its strings and does
        // not refer to doc, which ends with this function.
        files.emplace_back(key, std::move(*entry));
    }
    return files;
}

TEST(JsonDecoderTest, ReadsAMapOfRecordsWithDefaultsAndARepeatedKey) {
    auto files = decode_files(R"({
  "version": "1.2",
  "files": {
    "mods/a.jar": {"url": "https://host/a.jar", "sha256": "AB", "size": 10, "extra": [{"k": 1}]},
    "mods/b.jar": {"size": null, "sha256": null},
    "mods/a.jar": {"sha256": "cd", "size": -5}
  }
})");
    ASSERT_TRUE(files) << files.error().display();
    // The second "mods/a.jar" replaces the first entry as a whole. Nothing is merged, so its url
    // is empty although the first entry had one, but it keeps first place. The null size of
    // "mods/b.jar" becomes the default 0.
    const FileMap want = {
        {"mods/a.jar", {std::nullopt, "cd", -5}},
        {"mods/b.jar", {std::nullopt, std::nullopt, 0}},
    };
    EXPECT_EQ(*files, want);

    EXPECT_TRUE(decode_files(R"({"files": null})").value().empty());
    EXPECT_TRUE(decode_files(R"({})").value().empty());
}

TEST(JsonDecoderTest, ReportsTheFirstProblemWithItsPlace) {
    const std::pair<const char*, const char*> cases[] = {
        {"{\"files\": {\"a\": {\"size\": 1,\n \"size\": 2}}}",
         "duplicate field `size` at line 2 column 2"},
        {R"({"files": {"a": {"size": "12"}}})",
         "invalid type: string \"12\", expected i64 at line 1 column 26"},
        {R"({"files": {"a": {"size": 1.0}}})",
         "invalid type: floating point `1.0`, expected i64 at line 1 column 26"},
        {R"({"files": {"a": {"size": 9223372036854775808}}})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
        {R"({"files": {"a": {"url": 5, "size": "x"}}})",
         "invalid type: integer `5`, expected a string at line 1 column 25"},
        {R"({"files": []})", "invalid type: sequence, expected a map at line 1 column 11"},
        {R"({"files": {"a": 3}})",
         "invalid type: integer `3`, expected a record at line 1 column 17"},
        {R"({"files": {}, "files": {}})", "duplicate field `files` at line 1 column 15"},
        {R"({"files": {}} {})", "trailing characters at line 1 column 15"},
    };
    for (const auto& [body, error] : cases) {
        auto files = decode_files(body);
        // Asserted rather than expected, because the next line reads error(), which is valid only
        // when decoding failed.
        ASSERT_FALSE(files) << body;
        EXPECT_EQ(files.error().display(), error);
    }
}

}  // namespace
}  // namespace zm_json
