#include "zm_hash/cache_file.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "zm_json/canon.h"
#include "zm_json/es_number.h"
#include "zm_json/reader.h"
#include "zm_paths/read.h"
#include "zm_paths/text.h"

namespace zm_hash::cache {

CacheEntry* CacheEntries::find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
}

CacheEntry& CacheEntries::get_or_append(const std::string& key) {
    auto [it, inserted] = index_.try_emplace(key, items_.size());
    if (inserted) items_.emplace_back(key, CacheEntry{});
    return items_[it->second].second;
}

void CacheEntries::clear() {
    items_.clear();
    index_.clear();
}

namespace {

// A JSON number as an unsigned size: truncated toward zero, negative and NaN as 0,
// too large as the largest value.
std::uint64_t to_size(const nlohmann::ordered_json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    const double d = value.get<double>();
    if (!(d > 0)) return 0;
    if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
}

}  // namespace

CacheEntries parse_cache_file(std::string_view text) {
    CacheEntries entries;
    // Our reader, not nlohmann's parse: that one is quadratic in the member count.
    auto document = zm_json::parse_bytes(zm_paths::strip_utf8_bom(text));
    if (!document) return entries;
    const nlohmann::ordered_json& root = document->json();
    if (!root.is_object()) return entries;
    auto files = root.find("files");
    if (files == root.end() || !files->is_object()) return entries;
    for (const auto& [key, value] : files->items()) {
        if (!value.is_object()) continue;
        auto size = value.find("size");
        auto mtime = value.find("mtimeMs");
        if (size == value.end() || !size->is_number() || mtime == value.end() ||
            !mtime->is_number()) {
            continue;
        }
        CacheEntry entry;
        entry.size = to_size(*size);
        entry.mtime_ms = mtime->get<double>();
        for (const char* name : {"sha1", "sha256"}) {
            auto digest = value.find(name);
            if (digest != value.end() && digest->is_string()) {
                entry.digests.emplace_back(name, digest->get<std::string>());
            }
        }
        // A repeated key keeps its first position and its last value.
        entries.get_or_append(key) = std::move(entry);
    }
    return entries;
}

std::string format_mtime(double mtime_ms) {
    if (!std::isfinite(mtime_ms)) return "null";
    if (std::trunc(mtime_ms) == mtime_ms && std::fabs(mtime_ms) < 1e21) {
        return fmt::format("{:.0f}", mtime_ms == 0 ? 0.0 : mtime_ms);
    }
    // Shortest round-trip digits, laid out without an exponent.
    const std::string es = zm_json::es_number_to_string(mtime_ms);
    const auto e = es.find('e');
    if (e == std::string::npos) return es;
    std::string mantissa = es.substr(0, e);
    const int exponent = std::stoi(es.substr(e + 1));
    const bool negative = mantissa.starts_with('-');
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    // The mantissa has one digit before its point.
    const int point = 1 + exponent;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + out : out;
}

std::string format_cache_file(const CacheEntries& entries) {
    std::string out = R"({"version":1,"files":{)";
    bool first = true;
    for (const auto& [key, entry] : entries.items()) {
        if (!first) out += ',';
        first = false;
        zm_json::append_json_string(out, key);
        out += R"(:{"size":)";
        out += std::to_string(entry.size);
        out += R"(,"mtimeMs":)";
        out += format_mtime(entry.mtime_ms);
        for (const auto& [name, digest] : entry.digests) {
            out += ',';
            zm_json::append_json_string(out, name);
            out += ':';
            zm_json::append_json_string(out, digest);
        }
        out += '}';
    }
    out += "}}";
    return out;
}

}  // namespace zm_hash::cache
