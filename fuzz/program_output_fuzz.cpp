// What the programs the launcher runs print, and the crash report the game
// leaves: the major version in a "java --version" text, the platform UUID in
// ioreg's output, the game's standard error as it is kept (first and last
// part) and the crash cause found in it, and the newest crash report's excerpt. Any bytes read
// without a crash or a hang (the patterns are linear); on ASCII text the
// version is the one a plain reading of its rule finds; a cause or an excerpt
// is a prefix-cut at a character within its UTF-16 limit, valid UTF-8 for
// valid input; the kept standard error is all of it, or its start and end
// joined by a line feed, each cut between two characters however the text
// arrived in pieces; a platform UUID is a trimmed, quote-free piece of the
// output.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "scratch_dir.h"
#include "zm_game/crash.h"
#include "zm_game/java.h"
#include "zm_game/stderr_buffer.h"
#include "zm_paths/text.h"
#include "zm_platform/hw_id.h"

namespace {

namespace fs = std::filesystem;

// --- The library calls ---------------------------------------------------------

std::optional<std::uint32_t> java_version(std::string_view text) {
    return zm_game::java::parse_java_version(text);
}
std::string crash_cause(std::string_view stderr_text) {
    return zm_game::crash::extract_cause(stderr_text);
}
std::string_view cut_utf16(std::string_view text, std::size_t limit) {
    return zm_game::crash::truncate_utf16(text, limit);
}
std::optional<std::string> report_excerpt(const fs::path& game_dir) {
    return zm_game::crash::latest_crash_report_excerpt(game_dir);
}
// The text as kept when it arrives in pieces of `piece` bytes.
std::string kept_stderr(std::string_view text, std::size_t keep, std::size_t piece) {
    zm_game::StderrBuffer buffer(keep);
    for (std::size_t at = 0; at < text.size(); at += piece) buffer.append(text.substr(at, piece));
    return buffer.text();
}
std::optional<std::string> platform_uuid(std::string_view ioreg_output) {
    return zm_platform::hw::platform_uuid_in(ioreg_output);
}

// -------------------------------------------------------------------------------

constexpr std::size_t kCauseUnits = 200;
constexpr std::size_t kExcerptUnits = 500;

std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// "(openjdk|java)\s+(\d+)" without regard to case, at its first match, read
// as a 32-bit number (nothing when it does not fit).
std::optional<std::optional<std::uint32_t>> word_version_at(std::string_view text, std::size_t at,
                                                            std::string_view word) {
    if (text.size() - at < word.size()) return std::nullopt;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return std::nullopt;
    }
    std::size_t p = at + word.size();
    const std::size_t spaces = p;
    while (p < text.size() && is_space(text[p])) ++p;
    if (p == spaces) return std::nullopt;
    const std::size_t digits = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    if (p == digits) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + digits, text.data() + p, value);
    if (ec != std::errc() || end != text.data() + p) return std::optional<std::uint32_t>();
    return std::optional<std::uint32_t>(value);
}

std::optional<std::uint32_t> plain_java_version(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (auto found = word_version_at(text, at, "openjdk")) return *found;
        if (auto found = word_version_at(text, at, "java")) return *found;
    }
    return std::nullopt;
}

void check_cut(std::string_view text, std::string_view cut, std::size_t limit) {
    ZM_FUZZ_CHECK(text.substr(0, cut.size()) == cut, "a cut text is not a prefix");
    if (!zm_paths::is_valid_utf8(text)) return;
    ZM_FUZZ_CHECK(zm_paths::is_valid_utf8(cut), "a cut splits a character");
    ZM_FUZZ_CHECK(utf16_units(cut) <= limit, "a cut text is over its limit");
    if (cut.size() < text.size()) {
        // Cut only where the next character would not fit.
        const auto next = static_cast<unsigned char>(text[cut.size()]);
        ZM_FUZZ_CHECK(utf16_units(cut) + (next >= 0xF0 ? 2 : 1) > limit, "a text was cut early");
    }
}

// All of it, or "<start>\n<end>" with each part at most `keep` bytes, cut
// between characters.
void check_kept(std::string_view text, std::string_view kept, std::size_t keep) {
    if (kept == text) return;
    const bool utf8 = zm_paths::is_valid_utf8(text);
    for (std::size_t i = 0; i < kept.size() && i <= keep; ++i) {
        if (kept[i] != '\n') continue;
        const std::string_view head = kept.substr(0, i);
        const std::string_view tail = kept.substr(i + 1);
        if (!text.starts_with(head) || !text.ends_with(tail) || tail.size() > keep) continue;
        if (head.size() + tail.size() >= text.size()) continue;
        if (utf8) {
            ZM_FUZZ_CHECK(zm_paths::is_valid_utf8(head) && zm_paths::is_valid_utf8(tail),
                          "kept standard error is cut inside a character");
        }
        return;
    }
    ZM_FUZZ_CHECK(false, "kept standard error is neither all of it nor its start and end");
}

void write_file(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zm_fuzz::as_text(data, size);

    const auto version = java_version(text);
    if (is_ascii(text)) {
        ZM_FUZZ_CHECK(version == plain_java_version(text),
                      "the Java version differs from its rule");
    }

    if (const auto uuid = platform_uuid(text)) {
        ZM_FUZZ_CHECK(!uuid->empty() && uuid->find('"') == std::string::npos &&
                          zm_paths::trim_white_space(*uuid) == *uuid &&
                          text.find(*uuid) != std::string_view::npos,
                      "a platform UUID that is not a trimmed piece of the output");
    }

    if (size >= 2) {
        // The smallest part that holds any character; the game keeps a megabyte.
        const std::size_t keep = 4 + data[0] % 29;
        const std::size_t piece = 1 + data[1] % 8;
        check_kept(text, kept_stderr(text, keep, piece), keep);
    }

    const std::string cause = crash_cause(text);
    if (zm_paths::is_valid_utf8(text)) {
        ZM_FUZZ_CHECK(zm_paths::is_valid_utf8(cause), "a cause is not UTF-8");
        ZM_FUZZ_CHECK(utf16_units(cause) <= kCauseUnits, "a cause is over 200 UTF-16 units");
    }
    const std::size_t limit = size == 0 ? 0 : data[0];
    check_cut(text, cut_utf16(text, limit), limit);

    const zm_fuzz::ScratchDir scratch;
    write_file(scratch.path() / "crash-reports" / "crash-2025-03-05_12.00.00-client.txt", text);
    const auto excerpt = report_excerpt(scratch.path());
    ZM_FUZZ_CHECK(excerpt.has_value(), "the crash report was not read");
    ZM_FUZZ_CHECK(zm_paths::is_valid_utf8(*excerpt) && utf16_units(*excerpt) <= kExcerptUnits,
                  "an excerpt is not UTF-8 or over 500 UTF-16 units");
    return 0;
}
