// The markdown pipeline that converts news and changelogs (render_markdown:
// markdown_to_html, then html_to_blocks) on an ordinary Cyrillic post using
// every construct and on pathological inputs of the same size, at 200 KB and
// 400 KB. Beside each: the literal oracle's markdown_to_html (every search as
// the rules read, measured in the same run), the reference that shows what the
// forward-only searches mend.
//
// Targets: doubling an input at most 2.3x its time; no pathological input
// over 10x the ordinary post of its size. A missed target exits 1.
//
//   zm_bench_markdown [--runs N] [--no-oracle]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown_oracle.h"
#include "zm_logic/markdown.h"

using Clock = std::chrono::steady_clock;

namespace {

namespace md = zm_logic::markdown;

constexpr double kDoublingTarget = 2.3;
constexpr double kPathologicalTarget = 10.0;
constexpr std::size_t kSmall = 200 * 1000;
constexpr std::size_t kLarge = 400 * 1000;

// Repeats a piece until the text holds at least `bytes`.
std::string repeat(std::string_view piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

std::string ordinary_post(std::size_t bytes) {
    return repeat(
        "# Обновление сервера\n"
        "Сегодня мы **выпустили** новую версию: *исправления*, __новые__ _предметы_ и "
        "~~старые~~ ошибки. Подробнее [на сайте](https://zelmora.test/news/42) или по "
        "ссылке https://zelmora.test/wiki/Обновление.\n"
        "\n"
        "## Что нового\n"
        "- Новые биомы и **редкие** руды\n"
        "- Переработанный интерфейс\n"
        "  - быстрые слоты\n"
        "  - подсказки ||с секретом||\n"
        "* Ускорена загрузка мира\n"
        "> Спасибо всем, кто помогал с тестированием!\n"
        "### Известные проблемы\n"
        "Иногда звук пропадает после смены измерения; перезапуск клиента помогает.\n\n",
        bytes);
}

// Each item one space deeper than the last.
std::string deepest_lists(std::size_t bytes) {
    std::string text;
    for (std::size_t level = 0; text.size() < bytes; ++level) {
        text.append(level, ' ');
        text.append("- пункт\n");
    }
    return text;
}

struct Input {
    std::string name;
    std::function<std::string(std::size_t)> make;
};

std::vector<Input> pathological_inputs() {
    return {
        {"all \"[\"", [](std::size_t n) { return repeat("[", n); }},
        {"\"[a](https://\" repeated", [](std::size_t n) { return repeat("[a](https://", n); }},
        {"one line of \"*a*\" pairs", [](std::size_t n) { return repeat("*a*", n); }},
        {"deepest lists", deepest_lists},
        {"all \"&\"", [](std::size_t n) { return repeat("&", n); }},
        {"all line feeds", [](std::size_t n) { return repeat("\n", n); }},
    };
}

// The changelog store's modal-link pass joins here, measured on the same
// inputs beside the same reference, once that pass exists.
std::vector<Input> modal_link_pass_inputs() {
    return {};
}

double ms_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Figures {
    double small = 0;  // render_markdown, median
    double large = 0;
};

// Runs alternate the two sizes, so that the machine's load moves both alike.
Figures measure(const Input& input, int runs, bool with_oracle) {
    const std::string small = input.make(kSmall);
    const std::string large = input.make(kLarge);
    std::vector<double> render_small, render_large, html_small, html_large;
    (void)md::render_markdown(small);  // warm the allocator
    for (int i = 0; i < runs; ++i) {
        render_small.push_back(ms_of([&] { (void)md::render_markdown(small); }));
        render_large.push_back(ms_of([&] { (void)md::render_markdown(large); }));
        html_small.push_back(ms_of([&] { (void)md::markdown_to_html(small); }));
        html_large.push_back(ms_of([&] { (void)md::markdown_to_html(large); }));
    }
    const Figures f{median(render_small), median(render_large)};
    for (const bool is_small : {true, false}) {
        const std::string& text = is_small ? small : large;
        std::string oracle = "skipped";
        if (with_oracle) {
            std::string expected;
            const double ms = ms_of([&] { expected = md::oracle::markdown_to_html(text); });
            if (expected != md::markdown_to_html(text)) {
                fmt::print(stderr, "{}: output differs from the oracle's\n", input.name);
                std::exit(1);
            }
            oracle = fmt::format("{:9.1f} ms", ms);
        }
        fmt::print(
            "  {:<26} {:>4} KB  render {:8.2f} ms  (to HTML {:7.2f} ms)   oracle to HTML {}\n",
            input.name, text.size() / 1000, is_small ? f.small : f.large,
            median(is_small ? html_small : html_large), oracle);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 11;
    bool with_oracle = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        if (arg == "--no-oracle") with_oracle = false;
    }
    bool ok = true;
    fmt::print("markdown pipeline, medians of {} runs; the oracle runs once\n", runs);
    const Figures ordinary = measure({"ordinary post", ordinary_post}, runs, with_oracle);
    const auto check_doubling = [&](const std::string& name, const Figures& f) {
        const double ratio = f.large / f.small;
        if (ratio > kDoublingTarget) {
            fmt::print("  MISSED: {} doubles in {:.2f}x its time (target <= {})\n", name, ratio,
                       kDoublingTarget);
            ok = false;
        }
        return ratio;
    };
    fmt::print("  ordinary post: doubling {:.2f}x (target <= {})\n",
               check_doubling("ordinary post", ordinary), kDoublingTarget);

    std::vector<Input> inputs = pathological_inputs();
    for (Input& extra : modal_link_pass_inputs()) inputs.push_back(std::move(extra));
    for (const Input& input : inputs) {
        const Figures f = measure(input, runs, with_oracle);
        const double doubling = check_doubling(input.name, f);
        const double versus = std::max(f.small / ordinary.small, f.large / ordinary.large);
        fmt::print("  {}: doubling {:.2f}x, {:.2f}x the ordinary post (target <= {})\n", input.name,
                   doubling, versus, kPathologicalTarget);
        if (versus > kPathologicalTarget) {
            fmt::print("  MISSED: {} takes {:.2f}x the ordinary post\n", input.name, versus);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
