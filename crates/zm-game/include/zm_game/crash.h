#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

// What a crashed game leaves for the player: the crash summary in
// "last_crash.txt", made of the cause found in the game's standard error, the
// newest crash report's excerpt and the exit details.
namespace zm_game::crash {

// The name of a signal ("SIGKILL"), "SIGUNKNOWN" for one without a name here.
std::string_view signal_name(int signal);

// The longest prefix of `text` with at most `limit` UTF-16 code units that ends
// between two characters.
std::string_view truncate_utf16(std::string_view text, std::size_t limit);

// One compiled crash pattern; group 1 holds the cause.
class CrashPattern {
  public:
    // The first match's group 1, if the pattern matched and the group took part.
    // Linear in the text's length.
    std::optional<std::string_view> first_cause(std::string_view text) const;

    CrashPattern(CrashPattern&&) noexcept;
    CrashPattern& operator=(CrashPattern&&) noexcept;
    ~CrashPattern();

  private:
    friend const std::vector<CrashPattern>& crash_patterns();
    explicit CrashPattern(pcre2_real_code_8* code) : code_(code) {}
    CrashPattern(pcre2_real_code_8* code, pcre2_real_code_8* label, pcre2_real_code_8* line_run)
        : code_(code), label_(label), line_run_(line_run) {}

    // A pattern whose label is followed by a lazy scan to a colon on the same
    // line, searched label by label (see first_cause).
    std::optional<std::string_view> first_cause_by_label(std::string_view text) const;

    pcre2_real_code_8* code_;
    // Both set or both null: the pattern's label alone, and a line's run of
    // characters up to a colon.
    pcre2_real_code_8* label_ = nullptr;
    pcre2_real_code_8* line_run_ = nullptr;
};

// The patterns in the order they are tried, compiled on the first call and
// kept for the process's life; one that fails to compile is left out.
const std::vector<CrashPattern>& crash_patterns();

// The start of the newest "crash-reports/crash-*.txt" of the game directory
// (greatest name in UTF-16 order), up to its first section line, at most 500
// UTF-16 units. Only a regular file is read, and only its first megabytes.
std::optional<std::string> latest_crash_report_excerpt(const std::filesystem::path& game_dir);

// The cause of a crash from the game's whole standard error: the first pattern
// that matches, else the last three non-blank lines; at most 200 UTF-16 units.
std::string extract_cause(std::string_view stderr_text);

// The summary the player reads after a crash.
std::string build_crash_summary(std::optional<int> exit_code,
                                std::optional<std::string_view> signal,
                                std::string_view stderr_text, const std::filesystem::path& game_dir,
                                std::chrono::milliseconds runtime);

// Writes "<launcher_dir>/last_crash.txt" in place; a failure is logged.
void write_last_crash(const std::filesystem::path& launcher_dir, std::string_view text);

// The text of "last_crash.txt", which is then deleted; nothing when it cannot be
// read or deleted.
std::optional<std::string> take_last_crash(const std::filesystem::path& launcher_dir);

}  // namespace zm_game::crash
