// The crash-cause search over adversarial standard error (one long line full
// of "Exception in thread" labels and no colon, where the first pattern's own
// search restarts at every label) against ordinary crash output of the same
// size (the reference, measured in the same run). For scale it also times the
// first pattern's own unguided search on a small adversarial text.
//
//   zm_bench_crash_cause [--kib N]   (default 2048: the most standard error kept)

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "zm_game/crash.h"

using Clock = std::chrono::steady_clock;

namespace {

std::string adversarial(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "Exception in thread \"worker\" ";
    return text + "\nCaused by: java.lang.OutOfMemoryError";
}

// A game log followed by a stack trace whose cause is on its last line.
std::string ordinary(std::size_t bytes) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i) {
        text += fmt::format(
            "[12:00:{:02}] [Render thread/INFO]: Loaded {} textures for atlas minecraft:blocks\n",
            i % 60, i);
        if (i % 50 == 0) {
            text +=
                "java.lang.IllegalStateException\n\tat "
                "net.minecraft.client.Main.run(Main.java:42)\n";
        }
    }
    return text + "Caused by: java.lang.OutOfMemoryError";
}

// Best of a few searches, in milliseconds; exits when the cause is wrong.
double search_ms(const std::string& text, std::string_view expected, const char* what) {
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        const std::string cause = zm_game::crash::extract_cause(text);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (cause != expected) {
            fmt::print(stderr, "{}: wrong cause \"{}\"\n", what, cause);
            std::exit(1);
        }
        if (ms < best) best = ms;
    }
    return best;
}

// The first pattern searched by PCRE2 alone, in milliseconds.
double unguided_ms(const std::string& text) {
    const std::string_view source = R"((?i)Exception in thread[^\n\r]*?:\s*([^\n\r]+))";
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::unique_ptr<pcre2_code, void (*)(pcre2_code*)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr),
        pcre2_code_free);
    std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> match(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
    const auto start = Clock::now();
    const int found = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                  text.size(), 0, 0, match.get(), nullptr);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (found != PCRE2_ERROR_NOMATCH) {
        fmt::print(stderr, "unguided search: unexpected result {}\n", found);
        std::exit(1);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t kib = 2048;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--kib") kib = std::strtoull(argv[++i], nullptr, 10);
    }
    const std::string_view cause = "java.lang.OutOfMemoryError";
    const std::string bad = adversarial(kib << 10);
    const std::string good = ordinary(bad.size());
    const double ours = search_ms(bad, cause, "adversarial");
    const double reference = search_ms(good, cause, "ordinary");
    fmt::print(
        "crash cause in {} KiB: adversarial {:8.2f} ms   ordinary crash output {:8.2f} ms   ratio "
        "{:.2f} (target <= 3)\n",
        bad.size() >> 10, ours, reference, ours / reference);
    const std::string small = adversarial(std::size_t{32} << 10);
    fmt::print("for scale, the first pattern's own search on {} KiB adversarial: {:.1f} ms\n",
               small.size() >> 10, unguided_ms(small));
    return 0;
}
