// Describes a failed game run in text and passes that text on through last_crash.txt.
// build_crash_summary combines the cause that extract_cause finds in stderr, an excerpt of the
// newest crash report and the run time; write_last_crash stores the result and take_last_crash
// later reads and removes it. extract_cause tries the patterns in their fixed order and falls back
// on the last lines of output. The compiled patterns are shared by all callers, while each search
// makes its own match data. The define has to precede pcre2.h, where it selects the 8-bit
// functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "zm_game/crash.h"

#include <dirent.h>
#include <fcntl.h>
#include <pcre2.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <memory>

#include "zm_json/canon.h"
#include "zm_log/logger.h"
#include "zm_paths/fd_io.h"
#include "zm_paths/read.h"
#include "zm_paths/sys_error.h"
#include "zm_paths/text.h"
#include "zm_platform/local_socket.h"

namespace zm_game::crash {

namespace {

// Both limits count UTF-16 units as truncate_utf16 does, not bytes: 500 units can take up to 1500
// bytes of UTF-8.
constexpr std::size_t kExcerptUnits = 500;
constexpr std::size_t kCauseUnits = 200;
// Crash reports are a few kilobytes; the excerpt comes from their start.
constexpr std::size_t kMaxReportBytes = std::size_t{4} << 20;

// UTF-8 sequence length at the start of `text`, 1 for a byte that starts none.
std::size_t sequence_length(std::string_view text) {
    // The text must not be empty, since its first byte is read unconditionally.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    // C0, C1 and F5 to FF occur in no valid UTF-8, so they fall through and keep length 1.
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    }
    // A sequence cut off by the end of the text is counted byte by byte.
    if (length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        // Continuation bytes have 10 as their top two bits. In E2 82 41 the last byte gives 40
        // instead of 80, so E2 counts as a single byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// The report's bytes: a regular file only (a FIFO would block), never through
// a link, at most kMaxReportBytes.
std::expected<std::string, zm_paths::SysError> read_report(const std::filesystem::path& path) {
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer. The type is
    // then checked on the open descriptor, so the check and the read concern the same file.
    const zm_platform::UniqueFd file(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return std::unexpected(zm_paths::SysError::last());
    const int fd = file.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(zm_paths::SysError::last());
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(
            zm_paths::SysError::of_kind(zm_paths::ErrorKind::InvalidInput, "not a regular file"));
    }
    std::string bytes;
    // The size seen here bounds the read: bytes added to the file later are left out, and a file
    // that shrinks ends the loop early and is trimmed below.
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), kMaxReportBytes));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // read may deliver less than asked for or be interrupted by a signal, so the loop goes on
        // until the buffer is full or the file ends.
        const auto got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(zm_paths::SysError::last());
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// The label of the one pattern searched label by label, and that pattern's
// start.
constexpr std::string_view kLabel = "(?i)Exception in thread";
// Must stay the exact beginning of the first source in crash_patterns. If the two differ, that
// pattern gets no label helpers and falls back to its own search.
constexpr std::string_view kLabelledSource = R"((?i)Exception in thread[^\n\r]*?:)";

// The caller owns the returned code. Null means the source did not compile, and the reason is not
// reported.
pcre2_code* compile_pattern(std::string_view source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Game output may hold invalid UTF-8; it must not stop the search.
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                         PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
}

// Returns one more than the highest group that was set, so 2 means that group 1 took part; a
// negative result is either no match or an error.
int pcre_match(const pcre2_code* code, std::string_view text, std::size_t from,
               std::uint32_t options, pcre2_match_data* match) {
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, options,
                       match, nullptr);
}

// Group 1 of a match `found` returned, when the group took part.
std::optional<std::string_view> group_one(std::string_view text, int found,
                                          pcre2_match_data* match) {
    if (found < 2) return std::nullopt;  // no match, an error, or group 1 not set
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(match);
    // Offsets come in pairs, the whole match at 0 and 1 and group 1 at 2 and 3. The returned view
    // points into `text` and is valid only as long as that is.
    if (offsets[2] == PCRE2_UNSET) return std::nullopt;
    return text.substr(offsets[2], offsets[3] - offsets[2]);
}

// Newest means the greatest name, not the latest file time; this works because the game puts the
// date and time, largest unit first, right after "crash-". An unreadable folder and one without
// reports both give nullopt.
std::optional<std::string> newest_report_name(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    std::optional<std::string> newest;
    while (const dirent* entry = ::readdir(dir.get())) {
        auto name = zm_paths::utf8_lossy(entry->d_name);
        if (!name.starts_with("crash-") || !name.ends_with(".txt")) continue;
        if (!newest || zm_json::cmp_utf16(name, *newest) > 0) newest = std::move(name);
    }
    return newest;
}

}  // namespace

// Signal numbers differ between systems (SIGBUS is 7 on most Linux machines and 10 on macOS),
// hence the macros. The views point at string literals, so callers may keep them.
std::string_view signal_name(int signal) {
    switch (signal) {
        case SIGHUP:
            return "SIGHUP";
        case SIGINT:
            return "SIGINT";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGKILL:
            return "SIGKILL";
        case SIGSEGV:
            return "SIGSEGV";
        case SIGPIPE:
            return "SIGPIPE";
        case SIGALRM:
            return "SIGALRM";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "SIGUNKNOWN";
    }
}

// Never cuts through a valid character. A four-byte sequence costs two units, a surrogate pair in
// UTF-16, and everything else costs one. With limit 3, one "a", one two-byte letter and one emoji
// stop before the emoji, because 2 + 2 exceeds 3, and 3 bytes are returned.
std::string_view truncate_utf16(std::string_view text, std::size_t limit) {
    std::size_t units = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = sequence_length(text.substr(end));
        const std::size_t needed = length == 4 ? 2 : 1;
        if (units + needed > limit) break;
        units += needed;
        end += length;
    }
    return text.substr(0, end);
}

// The source is left with null pointers, so each compiled code has one owner and is freed once.
CrashPattern::CrashPattern(CrashPattern&& other) noexcept
    : code_(std::exchange(other.code_, nullptr)),
      label_(std::exchange(other.label_, nullptr)),
      line_run_(std::exchange(other.line_run_, nullptr)) {}

CrashPattern& CrashPattern::operator=(CrashPattern&& other) noexcept {
    // Without this test, assigning an object to itself would free the codes and then go on using
    // them.
    if (this != &other) {
        pcre2_code_free(code_);
        pcre2_code_free(label_);
        pcre2_code_free(line_run_);
        code_ = std::exchange(other.code_, nullptr);
        label_ = std::exchange(other.label_, nullptr);
        line_run_ = std::exchange(other.line_run_, nullptr);
    }
    return *this;
}

// pcre2_code_free ignores null, which covers moved-from objects and patterns without label
// helpers.
CrashPattern::~CrashPattern() {
    pcre2_code_free(code_);
    pcre2_code_free(label_);
    pcre2_code_free(line_run_);
}

// Only a pattern built with helpers has label_ set. The result is a view into `text`.
std::optional<std::string_view> CrashPattern::first_cause(std::string_view text) const {
    if (label_ != nullptr) return first_cause_by_label(text);
    // Compiled code may be shared between threads but match data may not, so each call allocates
    // its own. If that fails, the result is the same as for no match.
    const MatchData match(pcre2_match_data_create_from_pattern(code_, nullptr));
    if (!match) return std::nullopt;
    return group_one(text, pcre_match(code_, text, 0, 0, match.get()), match.get());
}

// The pattern's own search restarts at every label and scans to the end of
// the line each time, which is quadratic on a long line full of labels and
// without a colon. The same leftmost match, found linearly: a label can only
// match when its line has a colon after it, and every label before that colon
// fares the same (the lazy scan stops at the first colon, and the rest after a
// colon fails only when nothing but line breaks follow it), so the pattern
// itself runs once per colon, anchored at the first label before it.
std::optional<std::string_view> CrashPattern::first_cause_by_label(std::string_view text) const {
    // Three separate blocks, because `label` points into label_match and is still needed after the
    // run match has written its own offsets.
    const MatchData label_match(pcre2_match_data_create_from_pattern(label_, nullptr));
    const MatchData run_match(pcre2_match_data_create_from_pattern(line_run_, nullptr));
    const MatchData match(pcre2_match_data_create_from_pattern(code_, nullptr));
    if (!label_match || !run_match || !match) return std::nullopt;
    // For "Exception in thread main", a line feed and "Exception in thread x: boom", the first
    // label spans 0 to 19 and its run stops at the line feed at 24. The search resumes there,
    // finds the next label at 25 to 44, and its run stops at the colon at 46. The full pattern,
    // anchored at 25, then yields "boom".
    std::size_t from = 0;
    // Each pass moves `from` beyond the label it found, so the loop ends. It may equal the text
    // size when a colon is the last byte.
    while (from <= text.size()) {
        if (pcre_match(label_, text, from, 0, label_match.get()) < 1) return std::nullopt;
        const PCRE2_SIZE* label = pcre2_get_ovector_pointer(label_match.get());
        // Anchored and possessive: stops at a line break, a colon, an invalid
        // UTF-8 sequence or the end, like the pattern's lazy scan.
        if (pcre_match(line_run_, text, label[1], PCRE2_ANCHORED, run_match.get()) < 1) {
            return std::nullopt;
        }
        const std::size_t stop = pcre2_get_ovector_pointer(run_match.get())[1];
        if (stop >= text.size() || text[stop] != ':') {
            from = stop;  // no label before `stop` reaches a colon
            continue;
        }
        const int found = pcre_match(code_, text, label[0], PCRE2_ANCHORED, match.get());
        // An error code also leaves the loop here, and group_one turns it into nullopt. Only a
        // plain mismatch, a colon with nothing but line breaks after it, moves the search on.
        if (found != PCRE2_ERROR_NOMATCH) return group_one(text, found, match.get());
        from = stop + 1;
    }
    return std::nullopt;
}

// The order of the sources is a ranking: extract_cause takes the first pattern that matches
// anywhere. An "Exception in thread" line therefore wins over an "Error:" line that stands earlier
// in the text.
const std::vector<CrashPattern>& crash_patterns() {
    // Compiled once (a thread-safe static) and only read afterwards.
    static const std::vector<CrashPattern> patterns = [] {
        static constexpr std::array<std::string_view, 4> kSources = {
            R"((?i)Exception in thread[^\n\r]*?:\s*([^\n\r]+))",
            R"((?i)Error:\s*([^\n\r]+))",
            R"((?i)Caused by:\s*([^\n\r]+))",
            R"((?i)Fatal:\s*([^\n\r]+))",
        };
        std::vector<CrashPattern> compiled;
        for (const auto source : kSources) {
            pcre2_code* code = compile_pattern(source);
            // A source that fails to compile is left out, and the others still work.
            if (code == nullptr) continue;
            if (source.starts_with(kLabelledSource)) {
                pcre2_code* label = compile_pattern(kLabel);
                pcre2_code* line_run = compile_pattern(R"([^\n\r:]*+)");
                if (label != nullptr && line_run != nullptr) {
                    // The new object takes over all three codes, and the continue keeps the same
                    // code from being added a second time below.
                    compiled.push_back(CrashPattern(code, label, line_run));
                    continue;
                }
                // If only one helper compiled, it is released here. The pattern is then added
                // without helpers and still finds the same cause, only more slowly on long lines.
                pcre2_code_free(label);
                pcre2_code_free(line_run);
            }
            compiled.push_back(CrashPattern(code));
        }
        return compiled;
    }();
    return patterns;
}

std::optional<std::string> latest_crash_report_excerpt(const std::filesystem::path& game_dir) {
    const auto folder = game_dir / "crash-reports";
    const auto name = newest_report_name(folder);
    if (!name) return std::nullopt;
    zm_log::info("[GameController] Found latest crash report: {}", *name);

    const auto bytes = read_report(folder / *name);
    if (!bytes) {
        zm_log::error("[GameController] Failed to read crash report: {}", bytes.error().text());
        return std::nullopt;
    }
    // The excerpt is a view into this string, so it is copied before the function returns.
    const std::string text = zm_paths::utf8_lossy(*bytes);
    std::string_view excerpt = text;
    if (const auto start = excerpt.find("---- Minecraft Crash Report ----");
        start != std::string_view::npos) {
        // Takes the part from the header up to the next section title. The mark needs a space
        // after exactly two dashes, so a line of four dashes does not end it. If the header or the
        // mark is missing, the excerpt is simply the start of the whole report.
        if (const auto end = excerpt.find("\n-- ", start); end != std::string_view::npos) {
            excerpt = excerpt.substr(start, end - start);
        }
    }
    return std::string(truncate_utf16(excerpt, kExcerptUnits));
}

// Gives an empty string when no pattern matches and the text is blank; build_crash_summary relies
// on this to write its own sentence.
std::string extract_cause(std::string_view stderr_text) {
    for (const auto& pattern : crash_patterns()) {
        if (const auto cause = pattern.first_cause(stderr_text)) {
            return std::string(truncate_utf16(*cause, kCauseUnits));
        }
    }
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Splits at line feeds and keeps only lines with visible content, so the empty piece after a
    // final line feed does not use up one of the three places.
    while (start <= stderr_text.size()) {
        const auto end = stderr_text.find('\n', start);
        const auto line =
            stderr_text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!zm_paths::trim_white_space(line).empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string tail;
    // With five lines the loop starts at index 2 and joins the last three. The size test comes
    // first because 2 - 3 would wrap round to a huge unsigned number.
    for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
        if (!tail.empty()) tail.push_back('\n');
        tail.append(lines[i]);
    }
    return std::string(truncate_utf16(tail, kCauseUnits));
}

std::string build_crash_summary(std::optional<int> exit_code,
                                std::optional<std::string_view> signal,
                                std::string_view stderr_text, const std::filesystem::path& game_dir,
                                std::chrono::milliseconds runtime) {
    const auto excerpt = latest_crash_report_excerpt(game_dir);
    const std::string code = exit_code ? std::to_string(*exit_code) : "null";
    std::string summary = extract_cause(stderr_text);
    // A game killed without output reads "Game crashed with exit code null, signal: SIGKILL".
    if (summary.empty()) {
        summary = "Game crashed with exit code " + code +
                  ", signal: " + std::string(signal ? *signal : "none");
    }
    // The text is tested again instead of the summary, which is no longer empty at this point.
    if (zm_paths::trim_white_space(stderr_text).empty()) {
        summary +=
            "\n\nNo stderr output \u2014 likely a native crash (GPU driver, out of memory, or "
            "system kill).";
    }
    if (excerpt) summary += "\n\nCrash report: " + *excerpt;
    // Rounds to the nearest second, so 1499 ms gives 1 and 1500 ms gives 2.
    const auto seconds = std::llround(static_cast<double>(runtime.count()) / 1000.0);
    summary += "\n\nRuntime: " + std::to_string(seconds) + "s, Exit code: " + code;
    return summary;
}

// O_TRUNC discards the earlier text, so the file holds one crash at a time. Failures are only
// logged, which lets the caller go on to its window action.
void write_last_crash(const std::filesystem::path& launcher_dir, std::string_view text) {
    const auto path = launcher_dir / "last_crash.txt";
    const zm_platform::UniqueFd file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file) {
        zm_log::error("[GameController] Failed to write last_crash.txt: {}",
                      zm_paths::SysError::last().text());
        return;
    }
    if (const auto written = zm_paths::write_all_fd(file.get(), text); !written) {
        zm_log::error("[GameController] Failed to write last_crash.txt: {}",
                      written.error().text());
    }
}

// Each stored crash is handed out once. No file means no crash to report.
std::optional<std::string> take_last_crash(const std::filesystem::path& launcher_dir) {
    const auto path = launcher_dir / "last_crash.txt";
    const auto bytes = zm_paths::read_bytes(path);
    if (!bytes) return std::nullopt;
    std::string text = zm_paths::utf8_lossy(*bytes);
    // The text is given out only after the file is gone; otherwise the same crash would come back
    // at every later call.
    if (::unlink(path.c_str()) != 0) return std::nullopt;
    return text;
}

}  // namespace zm_game::crash
