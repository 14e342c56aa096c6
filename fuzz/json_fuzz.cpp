// The strict JSON reader with the canonical and the document writers: what
// reads, writes to a text that reads back to the same canonical text.
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "zm_json/canon.h"
#include "zm_json/reader.h"
#include "zm_json/writer.h"

namespace {

using Json = nlohmann::ordered_json;
namespace json = zm_json;

// --- The library calls ---------------------------------------------------------

std::optional<json::Document> read_bytes(std::string_view bytes) {
    auto document = json::parse_bytes(bytes);
    if (!document) return std::nullopt;
    return std::move(*document);
}

std::optional<json::Document> read_text(std::string_view text) {
    auto document = json::parse_text(text);
    if (!document) return std::nullopt;
    return std::move(*document);
}

std::string canonical(const Json& value) {
    return zm_json::canonical_json(value);
}
std::string compact(const Json& value) {
    return json::write_compact(value);
}
std::string pretty(const Json& value) {
    return json::write_pretty(value);
}

// -------------------------------------------------------------------------------

// The typed reads over the whole tree: a value of a kind always reads as that
// kind, whatever integer range checks say about the number.
void walk(const json::Value& value, int depth) {
    ZM_FUZZ_CHECK(depth <= json::kMaxDepth + 1, "nesting beyond the reader's limit");
    const Json& tree = value.json();
    if (tree.is_string()) {
        ZM_FUZZ_CHECK(value.as_string().has_value(), "a string does not read as text");
    } else if (tree.is_boolean()) {
        ZM_FUZZ_CHECK(value.as_bool().has_value(), "a boolean does not read as one");
    } else if (tree.is_number()) {
        ZM_FUZZ_CHECK(value.as_f64().has_value(), "a number does not read as a double");
        (void)value.as_i64();
        (void)value.as_u64();
        (void)value.as_u32();
    } else if (tree.is_array()) {
        auto array = value.array();
        ZM_FUZZ_CHECK(array.has_value() && array->size() == tree.size(), "array size");
        for (const auto element : *array) walk(element, depth + 1);
    } else if (tree.is_object()) {
        auto map = value.map();
        ZM_FUZZ_CHECK(map.has_value() && map->size() == tree.size(), "object size");
        (void)value.record();
        for (const auto entry : *map) walk(entry.value, depth + 1);
    }
    (void)value.position();
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = zm_fuzz::as_text(data, size);
    auto document = read_bytes(input);
    // Text that is already valid UTF-8 reads the same through either entry point.
    auto strict = read_text(input);
    ZM_FUZZ_CHECK(!strict || document, "read as text but not as bytes");
    if (!document) return 0;
    if (strict) {
        ZM_FUZZ_CHECK(canonical(strict->json()) == canonical(document->json()),
                      "the two entry points read different values");
    }
    walk(document->root(), 0);

    const std::string canon = canonical(document->json());
    auto again = read_text(canon);
    ZM_FUZZ_CHECK(again.has_value(), "the canonical text does not read back");
    ZM_FUZZ_CHECK(canonical(again->json()) == canon, "the canonical text is not a fixed point");

    for (const std::string& written : {compact(document->json()), pretty(document->json())}) {
        auto back = read_text(written);
        ZM_FUZZ_CHECK(back.has_value(), "a written document does not read back");
        ZM_FUZZ_CHECK(canonical(back->json()) == canon, "a written document reads differently");
    }
    return 0;
}
