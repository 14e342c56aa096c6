// Loading a 500-post feed (about 2 KB of markdown each) into the news store:
// the longest single stretch of interface-thread work while it loads (one
// event's delivery), beside the whole load from the feed's arrival to the
// posts in the store, most of which is the conversion away from the interface
// thread. Target: no stretch above 8 ms (half a 60 Hz frame). The reference,
// measured in the same run, is the same conversion done in one stretch, as a
// store converting on the interface thread would.
//
//   zm_bench_news_load [--posts N]   (default 500)

#include <fmt/format.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "zm_logic/markdown.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/app_context.h"
#include "zm_ui/draw/time.h"
#include "zm_ui/platform.h"
#include "zm_ui/stores.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFetchNews = 24;
constexpr double kTargetMs = 8.0;

// Times every outermost event delivery on the interface thread.
class TimingApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        longest_ms = std::max(longest_ms, ms);
        return handled;
    }

    double longest_ms = 0;

  private:
    int depth_ = 0;
};

// About 2 KB of the feed's markdown: headings, emphasis, lists, links, spoilers.
std::string post_markdown(int n) {
    std::string text = fmt::format("## Обновление {}\n", n);
    while (text.size() < 2048) {
        text += fmt::format(
            "**Сезон {}** открыт: новая карта, *ивенты* и ~~старый~~ обновлённый спавн. "
            "Подробности на https://zelmora.example/news/{} и [в Discord](https://discord.example/"
            "z).\n- пункт один\n- пункт два\n> цитата ||спойлер||\n\n",
            n, n);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int posts = 500;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--posts") posts = std::atoi(argv[i + 1]);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qt_argc = 1;
    char name[] = "zm_bench_news_load";
    char* qt_argv[] = {name, nullptr};
    TimingApplication application(qt_argc, qt_argv);

    std::vector<zm_core::NewsItem> items;
    for (int i = 0; i < posts; ++i) {
        zm_core::NewsItem item;
        item.title = fmt::format("## Новость **{}**", i);
        item.date = "5 марта 2025 г.";
        item.content = post_markdown(i);
        item.images = {fmt::format("https://img.example/{}.png", i)};
        items.push_back(std::move(item));
    }

    // The reference: every post's two renderings in one stretch.
    const auto reference_start = Clock::now();
    std::size_t blocks = 0;
    for (const auto& item : items) {
        blocks += zm_logic::markdown::render_markdown(item.content).size();
        blocks += zm_logic::markdown::render_markdown(item.content.substr(0, 200)).size();
    }
    const double reference_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - reference_start).count();

    auto platform = zm_ui::platform::make_system_platform();
    auto backend = std::make_shared<zm_test::FakeBackend>();
    double load_ms = 0;
    double longest_ms = 0;
    std::size_t loaded = 0;
    {
        zm_ui::AppContext app(*platform, zm_ui::draw::system_time());
        zm_ui::create_stores(app, backend);
        auto& news = *app.stores().news;
        auto load = news.load();
        QCoreApplication::processEvents();
        application.longest_ms = 0;
        const auto start = Clock::now();
        backend->complete(kFetchNews, std::move(items));
        while (!load.done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        load_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        longest_ms = application.longest_ms;
        loaded = news.posts().size();
    }

    fmt::print(
        "news load, {} posts: longest interface-thread stretch {:.2f} ms (target {:.0f} ms); "
        "whole load {:.1f} ms; the same conversion in one stretch {:.1f} ms (reference, {} "
        "blocks)\n",
        loaded, longest_ms, kTargetMs, load_ms, reference_ms, blocks);
    if (loaded != static_cast<std::size_t>(posts)) {
        fmt::print(stderr, "the store holds {} posts\n", loaded);
        return 1;
    }
    if (longest_ms > kTargetMs) fmt::print("target missed\n");
    return longest_ms > kTargetMs ? 1 : 0;
}
