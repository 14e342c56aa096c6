// Compares canonical_json with an oracle written in JavaScript
// (tests/support/canon-oracle.mjs), whose numbers, strings and key order come
// from the JavaScript engine itself. Needs `node` on PATH.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zm_json/canon.h"
#include "zm_json/reader.h"
#include "zm_paths/text.h"
#include "zm_test/temp_dir.h"

#ifndef ZM_SOURCE_DIR
#error "ZM_SOURCE_DIR must name the source tree"
#endif

namespace zm_json {
namespace {

constexpr int kRandomDocuments = 400;

// Documents whose text is chosen by hand: the edges that matter most.
const char* const kFixedDocuments[] = {
    R"({"b": 1, "a": [true, null, "x"], "c": 1.5e-7})",
    "[100, 1e2, 100.0, 2.50, 0.1, 0.000001, 0.0000001, 123e-20, 1e21, 1.5e300]",
    "[-0, -0.0, -2.5, 9007199254740991, 9007199254740993, -9007199254740993]",
    "[1e21, 999999999999999999999, 1e-7, 5e-324, 4.9e-324, 1.7976931348623157e308]",
    "[18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809]",
    R"({"é": 1, "ｚ": 2, "𝒜": 3, "B": 4, "a": 5, "aa": 6})",
    R"({"10": 1, "2": 2, "02": 3, "1": 4, "": 5, "__proto__": 6, "4294967295": 7})",
    R"({"a": 1, "b": 2, "a": 3})",
    R"(["\u0000\u001f\u007f\u2028\u2029\/\"\\\b\f\n\r\t", "\ud83d\ude00"])",
};

// Random JSON texts, spelled in many ways: whitespace, escapes, number forms.
class Generator {
  public:
    // The seed fixes the engine's sequence, so a failing document comes back on the next run with
    // the same standard library.
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    std::string document() {
        std::string out;
        value(out, 0);
        return out;
    }

  private:
    // Returns 0 to n - 1. n must not be 0, as n - 1 would wrap to the largest size_t.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }
    bool chance(int percent) { return pick(100) < static_cast<std::size_t>(percent); }

    // Newline is valid JSON whitespace but is left out of the list, because the test stores one
    // document per line.
    void space(std::string& out) {
        static constexpr const char* kSpaces[] = {"", "", "", " ", "\t", "\r", "  "};
        out += kSpaces[pick(std::size(kSpaces))];
    }

    void value(std::string& out, int depth) {
        space(out);
        // From depth 5 on, just kinds 0 to 3 can be drawn, all scalars. This ends the recursion
        // with at most five containers inside one another. Above that depth an array has one
        // chance in seven and an object, through default, two.
        const std::size_t kind = depth >= 5 ? pick(4) : pick(7);
        switch (kind) {
            case 0:
                out += chance(50) ? "null" : (chance(50) ? "true" : "false");
                break;
            case 1:
            case 2:
                number(out);
                break;
            case 3:
                string(out, 12);
                break;
            case 4:
                array(out, depth);
                break;
            default:
                object(out, depth);
                break;
        }
        space(out);
    }

    void array(std::string& out, int depth) {
        out += '[';
        const std::size_t n = pick(6);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) out += ',';
            value(out, depth + 1);
        }
        // Elements bring their own whitespace through value(), so an empty array needs this call
        // to get variants such as "[ ]".
        if (n == 0) space(out);
        out += ']';
    }

    void object(std::string& out, int depth) {
        out += '{';
        const std::size_t n = pick(7);
        // Holds the keys as spelled, quotes and escapes included, so a repeat copies the exact
        // source text.
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) out += ',';
            space(out);
            // Now and then a key repeats: first place, last value on both sides.
            if (!keys.empty() && chance(10)) {
                out += keys[pick(keys.size())];
            } else {
                std::string key;
                // The local string hides the method of the same name, hence the explicit this.
                this->key(key);
                keys.push_back(key);
                out += key;
            }
            space(out);
            out += ':';
            value(out, depth + 1);
        }
        if (n == 0) space(out);
        out += '}';
    }

    // The fixed keys are ready-made JSON strings. Several look like array indices, which
    // JavaScript objects list first and in numeric order; that covers "4294967294", but not
    // "4294967295", "02" or "-1". The pair "ｚ" and "𝒜" sorts differently by code point (0xFF5A
    // before 0x1D49C) than by UTF-16 unit (0xD835 before 0xFF5A).
    void key(std::string& out) {
        static constexpr const char* kKeys[] = {
            R"("1")",
            R"("10")",
            R"("02")",
            R"("0")",
            R"("2")",
            R"("4294967294")",
            R"("4294967295")",
            R"("-1")",
            R"("")",
            R"("__proto__")",
            R"("a")",
            R"("B")",
            R"("aa")",
            R"("é")",
            R"("ｚ")",
            R"("𝒜")",
            R"("\ud834\udd1e")",
        };
        if (chance(40)) {
            out += kKeys[pick(std::size(kKeys))];
        } else {
            string(out, 6);
        }
    }

    void string(std::string& out, std::size_t max_length) {
        out += '"';
        // The added 1 makes max_length itself reachable and leaves 0 possible, so empty strings
        // occur too.
        const std::size_t n = pick(max_length + 1);
        for (std::size_t i = 0; i < n; ++i) character(out);
        out += '"';
    }

    // Picks a class of characters first and a code point second; a uniform draw over all of
    // Unicode would seldom hit control characters or ASCII.
    void character(std::string& out) {
        std::uint32_t cp = 0;
        switch (pick(6)) {
            case 0:
                cp = static_cast<std::uint32_t>(pick(0x20));
                break;
            case 1:
            case 2:
                cp = static_cast<std::uint32_t>(0x20 + pick(0x60));
                break;
            case 3: {
                // Includes both sides of the points where UTF-8 grows by a byte, 0x7F/0x80 and
                // 0x7FF/0x800, and the first code point after the surrogates, 0xE000.
                static constexpr std::uint32_t kPicked[] = {0xE9,   0x416,  0x44F,  0x2028,
                                                            0x2029, 0xE000, 0xFF5A, 0xFFFD,
                                                            0x7F,   0x80,   0x7FF,  0x800};
                cp = kPicked[pick(std::size(kPicked))];
                break;
            }
            case 4:
                // Any BMP character outside the surrogates.
                do {
                    cp = static_cast<std::uint32_t>(0x80 + pick(0x10000 - 0x80));
                } while (cp >= 0xD800 && cp <= 0xDFFF);
                break;
            default:
                // The largest draw, 0xFFFFF, gives 0x10FFFF, the last Unicode code point.
                cp = static_cast<std::uint32_t>(0x10000 + pick(0x100000));
                break;
        }
        // JSON forbids these characters in raw form. Escaping control characters also keeps a raw
        // newline from splitting the document's line in the input file.
        const bool must_escape = cp < 0x20 || cp == '"' || cp == '\\';
        if (must_escape || chance(15)) {
            escaped(out, cp);
        } else {
            zm_paths::append_utf8(out, cp);
        }
    }

    void escaped(std::string& out, std::uint32_t cp) {
        static constexpr std::pair<std::uint32_t, const char*> kShort[] = {
            {'"', "\\\""}, {'\\', "\\\\"}, {'/', "\\/"},  {'\b', "\\b"},
            {'\f', "\\f"}, {'\n', "\\n"},  {'\r', "\\r"}, {'\t', "\\t"},
        };
        for (const auto& [c, text] : kShort) {
            if (c == cp && chance(70)) {
                out += text;
                return;
            }
        }
        // Both cases of hex digits are valid JSON. As the format is chosen at run time, fmt needs
        // it wrapped in fmt::runtime.
        const char* format = chance(50) ? "\\u{:04x}" : "\\u{:04X}";
        if (cp < 0x10000) {
            out += fmt::format(fmt::runtime(format), cp);
        } else {
            // Characters beyond 0xFFFF need a surrogate pair. For 0x1F600, v is 0xF600; its upper
            // bits give 0xD83D and its low ten bits 0xDE00.
            const std::uint32_t v = cp - 0x10000;
            out += fmt::format(fmt::runtime(format), 0xD800 + (v >> 10));
            out += fmt::format(fmt::runtime(format), 0xDC00 + (v & 0x3FF));
        }
    }

    // Mixes five sources, since random draws alone would hardly meet the listed edges: signed
    // zeros, the switch to exponents near 1e21 and 1e-7, the ends of the double range, and
    // integers around 2^53 and the 64-bit limits.
    void number(std::string& out) {
        static constexpr const char* kEdges[] = {
            "0",
            "-0",
            "-0.0",
            "0e5",
            "1e21",
            "1E21",
            "1e+21",
            "9.99e20",
            "1e-7",
            "1e-6",
            "0.0000001",
            "5e-324",
            "4.9e-324",
            "2.2250738585072014e-308",
            "1.7976931348623157e308",
            "9007199254740991",
            "9007199254740992",
            "9007199254740993",
            "-9007199254740993",
            "18446744073709551615",
            "18446744073709551616",
            "-9223372036854775808",
            "-9223372036854775809",
            "123e-20",
            "100.000",
            "1e2",
            "2.50",
            "0.1",
            "-2.5",
            "1e308",
            "1e-400",
            "123456789012345678901234567890",
        };
        switch (pick(5)) {
            case 0:
                out += kEdges[pick(std::size(kEdges))];
                break;
            case 1: {
                // Any finite double, written with more digits than needed.
                double d = 0;
                do {
                    // Random bits spread the values over all exponents, which a uniform draw from
                    // a range would not. Bit patterns for infinity and NaN are drawn again, as
                    // JSON cannot spell them.
                    d = std::bit_cast<double>(std::uniform_int_distribution<std::uint64_t>()(rng_));
                } while (!std::isfinite(d));
                // The first form writes 0.1 as 0.10000000000000001, the second as the shortest
                // text that reads back to the same double.
                out += chance(50) ? fmt::format("{:.17g}", d) : fmt::format("{}", d);
                break;
            }
            case 2:
                out += fmt::format("{}", std::uniform_real_distribution<double>(-1e6, 1e6)(rng_));
                break;
            case 3: {
                // Integers of every size, below and above 2^53.
                const int bits = static_cast<int>(pick(64)) + 1;
                const std::uint64_t v =
                    std::uniform_int_distribution<std::uint64_t>()(rng_) >> (64 - bits);
                // The sign is put before the unsigned digits, so the results include "-0" and
                // integers below the int64 range.
                out += chance(30) ? "-" : "";
                out += fmt::format("{}", v);
                break;
            }
            default:
                out += fmt::format("{}", static_cast<int>(pick(2001)) - 1000);
                break;
        }
    }

    // Every choice draws from this one engine, so adding or moving a draw changes all the
    // documents after it.
    std::mt19937_64 rng_;
};

// Runs the oracle over the file and returns its standard output.
std::string run_oracle(const std::filesystem::path& input, int& status) {
    const std::string script = std::string(ZM_SOURCE_DIR) + "/tests/support/canon-oracle.mjs";
    // The shell runs this line and feeds the file to the script's standard input; the quotes keep
    // paths with spaces whole.
    const std::string command = fmt::format("node '{}' < '{}'", script, input.string());
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return {};
    }
    std::string output;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // Called after the output has been read to its end, so the child cannot stall on a full pipe.
    // A shell that does not find node also ends in a nonzero status.
    status = pclose(pipe);
    return output;
}

// Sends the fixed and the random documents through the oracle in one run, then compares line i of
// its output with canonical_json of document i, byte for byte.
TEST(CanonicalJsonDifferentialTest, AgreesWithJavaScriptOnRandomDocuments) {
    std::vector<std::string> documents(std::begin(kFixedDocuments), std::end(kFixedDocuments));
    Generator generator(0x5EED'CA70'1CA1ULL);
    for (int i = 0; i < kRandomDocuments; ++i) documents.push_back(generator.document());

    zm_test::TempDir dir;
    std::string input;
    // Each document ends with a newline, and the split of the output below relies on the oracle
    // answering in the same one-line form.
    for (const auto& document : documents) input += document + "\n";
    zm_test::write_file(dir / "documents.jsonl", input);

    int status = 0;
    const std::string output = run_oracle(dir / "documents.jsonl", status);
    ASSERT_EQ(status, 0) << "the oracle failed; is `node` installed (package nodejs)?";

    std::vector<std::string> expected;
    for (std::size_t start = 0; start < output.size();) {
        const std::size_t end = output.find('\n', start);
        // If the last line has no newline, end is npos and the huge count makes substr take the
        // rest. A final newline adds no empty entry.
        expected.push_back(output.substr(start, end - start));
        start = end == std::string::npos ? output.size() : end + 1;
    }
    // Results are paired by index, so one line too few or too many would make the comparisons
    // below meaningless.
    ASSERT_EQ(expected.size(), documents.size());

    int mismatches = 0;
    // Stops after five mismatches, so that one shared cause does not fill the log with hundreds of
    // documents.
    for (std::size_t i = 0; i < documents.size() && mismatches < 5; ++i) {
        auto parsed = parse_text(documents[i]);
        // The generator is meant to write valid JSON, so a parse error ends the test at once and
        // prints the text concerned.
        ASSERT_TRUE(parsed) << documents[i] << "\n" << parsed.error().display();
        const std::string ours = canonical_json(parsed->json());
        if (ours != expected[i]) {
            ++mismatches;
            ADD_FAILURE() << "document " << i << ": " << documents[i] << "\n  ours:   " << ours
                          << "\n  oracle: " << expected[i];
        }
    }
}

}  // namespace
}  // namespace zm_json
