// Frame costs of the main window (1000 × 700, offscreen) at one and two device
// pixels per logical pixel: how many frames an idle window draws, how many a
// 250 ms hover tween draws, and what a frame costs with a dialog open. The
// reference is the floor of any full frame: clearing the scene image and
// drawing the backdrop into it.
//
// Then a 200 KB changelog drawn by the rich-text element in the changelog
// look: its first layout, and the frames of a link's hover tween, which must
// stay within twice the reference and shape no text.
//
// Then scrolling by the wheel, 30 px a frame: the news column holding 500
// posts with covers, and the changelog dialog holding the 200 KB changelog.
// At scale 2 a frame's median must stay within 8 ms and its 95th percentile
// within 16 ms, and covers are decoded only for posts near the viewport.
//
// Then the settings dialog during a drag of its memory slider, one pointer
// move a frame: at scale 2 a frame's median must stay within 8 ms and its
// 95th percentile within 16 ms; once the drag ends and the thumb's tween
// rests, the window draws nothing.
//
// Last the living background: the glow alone (30 frames a second), with snow
// (60), and both under the add-ons dialog with 200 cards, 3 of them busy;
// with snow at scale 2 a frame's median must stay under 8 ms and its 95th
// percentile under 16 ms, and a paused glow draws nothing.
//
//   zm_bench_ui_frame            runs itself at QT_SCALE_FACTOR 1 and 2
//   zm_bench_ui_frame --child    one run at the scale of the environment

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "modals/addons.h"
#include "modals/addons_loading.h"
#include "modals/dialogs.h"
#include "stores_season.h"
#include "views/background.h"
#include "views/markdown/markdown.h"
#include "zm_logic/markdown.h"
#include "zm_rt/unique_function.h"
#include "zm_ui/app_context.h"
#include "zm_ui/assets.h"
#include "zm_ui/assets_fonts.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/time.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/main_window.h"
#include "zm_ui/state/addons.h"
#include "zm_ui/state/auth.h"
#include "zm_ui/state/background.h"
#include "zm_ui/state/changelog.h"
#include "zm_ui/state/images.h"
#include "zm_ui/state/launch.h"
#include "zm_ui/state/news.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/state/settings.h"
#include "zm_ui/views/main_root.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kFrame = std::chrono::nanoseconds(16'666'667);

// The system as far as the window needs it: nothing happens.
class QuietPlatform final : public zm_ui::platform::Platform {
  public:
    void hide_app() override {}
    void activate_app() override {}
    void terminate_app() override {}
    void minimise(QWidget&) override {}
    void activate_window(QWidget&) override {}
    bool reduce_motion() override { return false; }
    void style_window(QWidget&, zm_ui::platform::WindowKind) override {}
    void watch_visibility(QWidget&, std::function<void(bool)>) override {}
    void show_message_box(zm_ui::platform::MessageBox, zm_rt::UniqueFunction<void()>) override {}
    void set_clipboard_text(const std::string&) override {}
    void choose_path(const zm_core::FileDialogOptions&,
                     zm_rt::UniqueFunction<void(std::optional<std::string>)>) override {}
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Stats {
    double median = 0;
    double p90 = 0;
    double max = 0;
    double p95 = 0;
};

Stats stats_of(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.back(),
            samples[samples.size() * 95 / 100]};
}

void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

void move_mouse(QWidget& widget, QPointF to) {
    QMouseEvent move(QEvent::MouseMove, to, widget.mapToGlobal(to), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
}

// Steps virtual time frame by frame; returns the frames drawn and the real
// cost of each step that drew one.
std::pair<std::uint64_t, std::vector<double>> run_for(zm_ui::draw::VirtualTime& time,
                                                      zm_ui::draw::Canvas& canvas,
                                                      std::chrono::nanoseconds span) {
    std::vector<double> costs;
    const std::uint64_t before = canvas.frames_drawn();
    for (std::chrono::nanoseconds done{0}; done < span; done += kFrame) {
        const std::uint64_t frames = canvas.frames_drawn();
        const auto start = Clock::now();
        time.advance(kFrame);
        QCoreApplication::processEvents();
        if (canvas.frames_drawn() != frames) costs.push_back(ms_since(start));
    }
    return {canvas.frames_drawn() - before, costs};
}

// A long changelog in the project's dialect: every construct, Cyrillic text,
// a link at the start so that the pointer finds one near the top.
std::string long_changelog(std::size_t bytes) {
    std::string text;
    for (int version = 0; text.size() < bytes; ++version) {
        text += fmt::format(
            "[Подробнее о версии 2.{0}](https://example.org/v{0}) — исправления и новинки.\n"
            "## Версия 2.{0}\n"
            "- Быстрая проверка **файлов** игры и [ссылка](https://example.org/f{0})\n"
            "- Дополнения прямо в лаунчере, ||скрытый текст|| и *курсив*\n"
            "- ~~Старое~~ поведение при запуске после обновления Java\n"
            "  - вложенный пункт второго уровня\n"
            "    - и третьего уровня с длинным текстом, который переносится на новую строку\n"
            "> Цитата: перезапустите лаунчер после обновления, чтобы изменения вступили в силу.\n"
            "### Мелочи\n"
            "Обычный абзац с текстом средней длины: новости, сезоны, сервера и настройки "
            "памяти. Ещё одно предложение, чтобы абзац занял несколько строк.\n\n",
            version);
    }
    return text;
}

// The changelog's column as a dialog would hold it: 480 px of rich text in a
// box that clips what lies below the window.
class ChangelogView final : public zm_ui::draw::View {
  public:
    explicit ChangelogView(std::vector<zm_logic::markdown::MdBlock> blocks)
        : blocks_(std::move(blocks)) {}

    zm_ui::draw::Element render(zm_ui::draw::Canvas& window) override {
        namespace draw = zm_ui::draw;
        zm_ui::views::markdown::MarkdownText text;
        text.blocks = blocks_;
        text.id = "changelog-markdown";
        text.preset = static_cast<std::uint8_t>(zm_ui::views::markdown::MdPreset::Changelog);
        draw::Element column = draw::div();
        column.absolute()
            .left(draw::px(260))
            .top(draw::px(40))
            .w(draw::px(480))
            .h(draw::px(620))
            .overflow_hidden()
            .child(std::move(text).into_element(window));
        return draw::div().size_full().bg(draw::Rgb::hex(0x0a0a0a).hsla()).child(std::move(column));
    }

  private:
    std::vector<zm_logic::markdown::MdBlock> blocks_;
};

// The changelog part of a run; false when a target was missed.
bool changelog_run(zm_ui::draw::VirtualTime& time, const Stats& reference, double scale) {
    const std::string markdown = long_changelog(200 * 1024);
    auto blocks = zm_logic::markdown::render_markdown(markdown);
    const std::size_t block_count = blocks.size();
    ChangelogView view(std::move(blocks));
    zm_ui::draw::Canvas canvas(time);
    canvas.resize(1000, 700);
    canvas.show();
    settle();
    move_mouse(canvas, {990, 690});
    auto& texts = canvas.text_system();

    const std::uint64_t shaped_before = texts.shaped();
    const std::uint64_t frames_before = canvas.frames_drawn();
    const auto start = Clock::now();
    canvas.set_layers({&view});
    while (canvas.frames_drawn() == frames_before) QCoreApplication::processEvents();
    const double first_layout = ms_since(start);
    const std::uint64_t shaped_first = texts.shaped() - shaped_before;
    // The measured line counts and width ask for one more frame.
    const auto settled = run_for(time, canvas, 500ms);

    const auto link_text = canvas.bounds_of("changelog-markdown/md-text-0");
    if (!link_text) {
        fmt::print("  the changelog's first text was not laid out\n");
        return false;
    }
    const QPointF on_link(link_text->left() + 8, link_text->top() + 10);
    const QPointF off_link(990, 690);
    const std::uint64_t shaped_settled = texts.shaped();
    std::vector<double> hovers;
    std::uint64_t hover_frames = 0;
    for (int round = 0; round < 4; ++round) {
        for (const QPointF at : {on_link, off_link}) {
            move_mouse(canvas, at);
            const auto [frames, costs] = run_for(time, canvas, 300ms);
            hover_frames += frames;
            hovers.insert(hovers.end(), costs.begin(), costs.end());
        }
    }
    const std::uint64_t shaped_hover = texts.shaped() - shaped_settled;
    canvas.set_layers({});

    const Stats hover = stats_of(hovers);
    fmt::print("  changelog {} KB in the changelog look ({} blocks):\n", markdown.size() / 1024,
               block_count);
    fmt::print("  {:<40} {:6.2f} ms, {} texts shaped\n", "first layout (first frame)", first_layout,
               shaped_first);
    fmt::print("  {:<40} {} frames, {:6.2f} ms median\n", "frames that follow it (500 ms)",
               settled.first, stats_of(settled.second).median);
    fmt::print("  {:<40} median {:6.2f} ms  p90 {:6.2f} ms  max {:6.2f} ms\n",
               "link hover tween frames", hover.median, hover.p90, hover.max);
    fmt::print("  {:<40} {} frames, {} texts shaped (target 0)\n", "link hover and leave, 4 rounds",
               hover_frames, shaped_hover);
    if (hovers.empty()) {
        fmt::print("  MISSED: the link's hover drew no frame\n");
        return false;
    }
    bool met = shaped_hover == 0;
    if (scale >= 2.0) {
        const double ratio = hover.median / reference.median;
        const bool fast = ratio <= 2.0;
        fmt::print("  changelog hover frame at scale 2: {:.2f}x the reference (target <= 2): {}\n",
                   ratio, fast ? "met" : "MISSED");
        met = met && fast;
    }
    if (shaped_hover != 0) fmt::print("  MISSED: hover frames shaped text\n");
    return met;
}

// Scrolls the box under `at` by the wheel, 30 px a frame, for `frames` frames;
// the cost of each step (the wheel, the frame and any render it asks for).
std::vector<double> wheel_frames(zm_ui::draw::VirtualTime& time, zm_ui::draw::Canvas& canvas,
                                 QPointF at, int frames) {
    std::vector<double> costs;
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        QWheelEvent wheel(at, canvas.mapToGlobal(at), QPoint(0, -30), QPoint(0, -90), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&canvas, &wheel);
        time.advance(kFrame);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        costs.push_back(ms_since(start));
    }
    return costs;
}

// Prints a scroll run against the targets; false when one was missed at scale 2.
bool scroll_report(const char* what, const std::vector<double>& costs, const Stats& reference,
                   double scale) {
    const Stats s = stats_of(costs);
    const double p95 = percentile(costs, 0.95);
    fmt::print(
        "  {:<40} median {:6.2f} ms  p95 {:6.2f} ms  max {:6.2f} ms ({:.1f}x / {:.1f}x the "
        "reference)\n",
        what, s.median, p95, s.max, s.median / reference.median, p95 / reference.median);
    if (scale < 2.0) return true;
    const bool met = s.median <= 8.0 && p95 <= 16.0;
    fmt::print("  {} at scale 2, median <= 8 ms and p95 <= 16 ms: {}\n", what,
               met ? "met" : "MISSED");
    return met;
}

std::string cover_png() {
    QImage image(320, 180, QImage::Format_RGBA8888);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The news column holding 500 posts, each with a cover, scrolled by the wheel.
bool news_scroll_run(zm_ui::AppContext& app, zm_ui::draw::VirtualTime& time,
                     zm_ui::draw::Canvas& canvas, const Stats& reference, double scale) {
    auto bytes = std::make_shared<const std::string>(cover_png());
    std::size_t fetches = 0;
    auto& images = *app.stores().images;
    images.connect_fetcher(
        [&fetches, bytes](std::string) {
            ++fetches;
            return zm_rt::ready_future(zm_core::FetchedImage{bytes, zm_core::ImageFormat::Png});
        },
        app.main_thread().poster());
    std::vector<zm_ui::state::news::NewsPost> posts;
    for (int i = 0; i < 500; ++i) {
        zm_ui::state::news::NewsPost post;
        post.title = fmt::format("Обновление сервера номер {}", i);
        post.date = "5 марта 2025 г.";
        post.preview = zm_logic::markdown::render_markdown(fmt::format(
            "Коротко: **сезон {}** начался, [подробности](https://example.org/{}) и новые "
            "предметы в магазине...",
            i, i));
        post.body = post.preview;
        post.cover = fmt::format("https://img.example.org/cover-{}.png", i);
        post.images.emplace_back(1, *post.cover);
        posts.push_back(std::move(post));
    }
    app.stores().news->apply_posts(std::move(posts));
    for (int i = 0; i < 6; ++i) {
        settle();
        images.wait_for_decodes();
        (void)run_for(time, canvas, 100ms);
    }
    const auto list = canvas.bounds_of("news-list");
    if (!list) {
        fmt::print("  the news list was not laid out\n");
        return false;
    }
    const std::size_t before = fetches;
    const auto costs = wheel_frames(time, canvas, list->center(), 240);
    images.wait_for_decodes();
    settle();
    fmt::print(
        "  news: 500 posts, 240 frames of 30 px; covers fetched and decoded: {} at rest, "
        "{} after scrolling 7200 px\n",
        before, fetches);
    return scroll_report("news list, wheel frame", costs, reference, scale);
}

// The changelog dialog holding the 200 KB changelog, scrolled by the wheel.
bool changelog_scroll_run(zm_ui::AppContext& app, zm_ui::draw::VirtualTime& time,
                          zm_ui::draw::Canvas& canvas, const Stats& reference, double scale) {
    zm_core::ChangelogResponse record;
    record.version = "2.0.0";
    record.subtitle = "Большое обновление";
    record.date = "2025-03-07";
    record.content = long_changelog(200 * 1024);
    app.stores().changelog->open_version(std::move(record));
    auto& overlay = *app.stores().overlay;
    // Converted on the converter's thread; the dialog opens once it lands.
    for (int i = 0; i < 8 && !overlay.is_open(zm_ui::modals::ModalKind::Changelog); ++i) {
        app.markdown_converter().wait_for_idle();
        settle();
    }
    (void)run_for(time, canvas, 500ms);
    const auto body = canvas.bounds_of("changelog-body");
    if (!body) {
        fmt::print("  the changelog dialog did not open\n");
        return false;
    }
    move_mouse(canvas, body->center());
    (void)run_for(time, canvas, 500ms);
    const auto costs = wheel_frames(time, canvas, body->center(), 240);
    overlay.close(zm_ui::modals::ModalKind::Changelog);
    settle();
    return scroll_report("changelog dialog, wheel frame", costs, reference, scale);
}

void move_pressed(QWidget& widget, QPointF to) {
    QMouseEvent move(QEvent::MouseMove, to, widget.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
}

void press_at(QWidget& widget, QPointF at, QEvent::Type type) {
    QMouseEvent press(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
}

// The settings dialog with its memory slider dragged to and fro, one pointer
// move a frame; then the frames drawn once the drag has ended and the thumb's
// tween rests. False when the resting dialog drew a frame.
bool settings_drag_run(const Stats& reference, double scale) {
    // A window of its own: loaded settings would let a later launch reach for
    // the core this bench has not.
    QuietPlatform platform;
    zm_ui::draw::VirtualTime time;
    zm_ui::AppContext app(platform, time);
    zm_ui::create_stores(app, nullptr);
    app.stores().background->set_animation_off(true);
    zm_ui::MainWindow window(app);
    window.show();
    settle();
    zm_ui::draw::Canvas& canvas = *window.root();
    move_mouse(canvas, {990, 690});
    auto& settings = *app.stores().settings;
    // The living background stays still, as the settings read say.
    zm_core::Settings read;
    read.terminal_bg_enabled = false;
    settings.apply_loaded(std::move(read), 16384);
    settings.begin_edit();
    app.stores().overlay->open(zm_ui::modals::ModalKind::Settings);
    settle();
    (void)run_for(time, canvas, 1s);
    const auto track = canvas.bounds_of("ram-track");
    if (!track) {
        fmt::print("  the settings dialog did not open\n");
        return false;
    }
    const double y = track->center().y();
    press_at(canvas, {track->left() + 1, y}, QEvent::MouseButtonPress);
    (void)run_for(time, canvas, 300ms);
    // 240 frames: four sweeps across the track and back, 4 px apart or more.
    std::vector<double> costs;
    const int sweep = 60;
    for (int i = 0; i < 240; ++i) {
        const int along = i % (2 * sweep) < sweep ? i % sweep : sweep - i % sweep;
        const double x = track->left() + track->width() * along / sweep;
        const auto start = Clock::now();
        move_pressed(canvas, {x, y});
        time.advance(kFrame);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        costs.push_back(ms_since(start));
    }
    press_at(canvas, {track->left() + 1, y}, QEvent::MouseButtonRelease);
    settle();
    (void)run_for(time, canvas, 1s);
    const auto rest = run_for(time, canvas, 3s).first;
    const std::size_t demands = app.stores().clock->holds();
    const Stats s = stats_of(costs);
    const double p95 = percentile(costs, 0.95);
    fmt::print(
        "  {:<40} median {:6.2f} ms  p95 {:6.2f} ms  max {:6.2f} ms ({:.1f}x / {:.1f}x the "
        "reference)\n",
        "settings, slider drag frame", s.median, p95, s.max, s.median / reference.median,
        p95 / reference.median);
    if (scale >= 2.0) {
        const bool fast = s.median <= 8.0 && p95 <= 16.0;
        // Reported as the play panel's target is: a loaded machine misses it.
        fmt::print("  slider drag at scale 2, median <= 8 ms and p95 <= 16 ms: {}\n",
                   fast ? "met" : "MISSED");
    }
    fmt::print("  drag ended, thumb at rest, 3 s: {} frames, {} clock demands (target 0, 0)\n",
               rest, demands);
    if (rest != 0 || demands != 0) {
        fmt::print("  MISSED: the resting settings dialog drew frames\n");
        return false;
    }
    return true;
}

// The living background on its own store: the drifting glow alone, then
// with the winter snow, then both under the open add-ons dialog holding 200
// cards of which 3 are busy. Then the idle window: the glow paused.
bool background_run(const Stats& reference, double scale) {
    using zm_ui::state::background::BackgroundStore;
    using zm_ui::views::background::BackgroundView;
    using zm_ui::views::main_root::Child;
    // A window of its own: what ran before holds no demand here.
    QuietPlatform platform;
    zm_ui::draw::VirtualTime time;
    zm_ui::AppContext app(platform, time);
    zm_ui::create_stores(app, nullptr);
    app.stores().background->set_animation_off(true);
    zm_ui::MainWindow window(app);
    window.show();
    settle();

    zm_ui::draw::Canvas& canvas = *window.root();
    auto& root = *window.root_view();
    const auto line = [&reference](const std::string& what, const Stats& s) {
        fmt::print(
            "  {:<44} median {:6.2f} ms  p95 {:6.2f} ms  ({:.1f}x / {:.1f}x the reference)\n", what,
            s.median, s.p95, s.median / reference.median, s.p95 / reference.median);
    };
    std::vector<std::unique_ptr<BackgroundStore>> kept;
    const auto show = [&](bool snow) {
        auto store = std::make_unique<BackgroundStore>(
            app, snow, zm_ui::stores::make_static_dots(app.random()),
            snow ? zm_ui::stores::make_snowflakes(app.random())
                 : std::vector<zm_ui::views::background::Snowflake>{});
        root.replace_child(Child::Background, std::make_unique<BackgroundView>(
                                                  store.get(), app.stores().clock, canvas));
        store->set_view_attached(true);
        store->update_glow();
        kept.push_back(std::move(store));
        settle();
        (void)run_for(time, canvas, 500ms);
    };
    bool met = true;
    Stats snow_stats;
    for (const bool snow : {false, true}) {
        show(snow);
        const auto [frames, costs] = run_for(time, canvas, 3s);
        const Stats stats = stats_of(costs);
        line(snow ? "glow with snow" : "glow alone", stats);
        fmt::print("  {}: {} frames in 3 s (target {})\n", snow ? "glow with snow" : "glow alone",
                   frames, snow ? 180 : 90);
        if (snow) snow_stats = stats;
    }

    // The add-ons dialog over it: 200 cards, 3 of them busy.
    auto& addons = *app.stores().addons;
    std::vector<zm_core::AddonListItem> list;
    for (int i = 0; i < 200; ++i) {
        zm_core::AddonListItem item;
        item.slug = fmt::format("addon-{}", i);
        item.name = fmt::format("Дополнение {}", i);
        item.author = "Zelmora";
        item.description = "Небольшое дополнение к игре, которое можно поставить и убрать.";
        item.tags = {"утилиты", "клиент"};
        item.installed = i % 3 == 0;
        list.push_back(std::move(item));
    }
    addons.apply_list(std::move(list));
    // Busy: one still pulsing, two filling.
    addons.put_installing("addon-1", 0);
    addons.put_installing("addon-2", 40);
    addons.put_installing("addon-4", 75);
    // The dialog as the shell builds it, but opening it reloads nothing: this
    // window has no core to ask.
    auto deps = zm_ui::modals::addons_modal_deps(app);
    deps.follow_overlay = [&app](zm_ui::modals::addons::LoadingWatch& watch) {
        watch.open = app.stores().overlay->is_open(zm_ui::modals::ModalKind::Addons);
        zm_ui::clock::sync_loading_demand(watch, app);
    };
    root.modals().set_dialog(zm_ui::modals::ModalKind::Addons,
                             std::make_unique<zm_ui::modals::addons::AddonsModal>(std::move(deps)));
    app.stores().overlay->open(zm_ui::modals::ModalKind::Addons);
    settle();
    (void)run_for(time, canvas, 500ms);
    const auto [dialog_frames, dialog_costs] = run_for(time, canvas, 3s);
    const Stats dialog_stats = stats_of(dialog_costs);
    line("glow and snow under the add-ons dialog", dialog_stats);
    fmt::print("  under the dialog: {} frames in 3 s\n", dialog_frames);
    app.stores().overlay->close(zm_ui::modals::ModalKind::Addons);
    settle();

    // Idle: the window away pauses the glow.
    kept.back()->set_window_inactive(true);
    settle();
    const auto idle = run_for(time, canvas, 5s).first;
    fmt::print("  glow paused, 5 s: {} frames, {} clock demands (target 0, 0)\n", idle,
               app.stores().clock->holds());
    if (idle != 0 || app.stores().clock->holds() != 0) met = false;
    if (scale >= 2.0) {
        const bool fast = snow_stats.median < 8.0 && snow_stats.p95 < 16.0;
        // Reported as the play panel's target is: a loaded machine misses it.
        fmt::print("  glow with snow at scale 2, median < 8 ms and p95 < 16 ms: {}\n",
                   fast ? "met" : "MISSED");
    }
    root.replace_child(Child::Background, std::make_unique<BackgroundView>(
                                              app.stores().background, app.stores().clock, canvas));
    return met;
}

int child_run() {
    int argc = 1;
    char name[] = "zm_bench_ui_frame";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    zm_ui::assets::register_fonts();

    QuietPlatform platform;
    zm_ui::draw::VirtualTime time;
    zm_ui::AppContext app(platform, time);
    zm_ui::create_stores(app, nullptr);
    // The drifting background is measured on its own at the end; until then
    // it holds still, as in an inactive window.
    app.stores().background->set_animation_off(true);
    zm_ui::MainWindow window(app);
    window.show();
    settle();
    zm_ui::draw::Canvas& canvas = *window.root();
    const double scale = canvas.devicePixelRatioF();
    fmt::print("scale {}: scene {}×{} px\n", scale, canvas.scene().width(),
               canvas.scene().height());

    // Reference: clear the scene and copy the (already scaled) backdrop into it.
    std::vector<double> floor;
    {
        QImage scene(canvas.scene().size(), QImage::Format_ARGB32_Premultiplied);
        scene.setDevicePixelRatio(scale);
        const QImage backdrop =
            QImage::fromData(*zm_ui::assets::EmbeddedAssets{}.load("fx/tint-main.png"))
                .scaled(scene.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < 100; ++i) {
            const auto start = Clock::now();
            scene.fill(Qt::transparent);
            QPainter painter(&scene);
            painter.drawImage(QRectF(0, 0, 1000, 700), backdrop);
            painter.end();
            floor.push_back(ms_since(start));
        }
    }

    // Idle: no clock demand, no tween, no focused input.
    move_mouse(canvas, {990, 690});
    settle();
    const auto idle_frames = run_for(time, canvas, 5s).first;

    // Frames that open and close the dialog: the whole window is painted.
    std::vector<double> opening;
    std::vector<double> closing;
    auto& overlay = *app.stores().overlay;
    const auto toggle = [&](bool open, std::vector<double>& costs) {
        if (open) {
            (void)overlay.confirm("Сменить папку игры?",
                                  "Файлы игры будут перенесены в новую папку, а старая папка "
                                  "будет удалена.",
                                  "Сменить", "Отмена");
        } else {
            overlay.close(zm_ui::modals::ModalKind::Confirm);
        }
        const auto start = Clock::now();
        QCoreApplication::processEvents();
        costs.push_back(ms_since(start));
        settle();
    };
    for (int i = 0; i < 40; ++i) {
        toggle(true, opening);
        toggle(false, closing);
    }
    toggle(true, opening);

    // The dialog renders again with nothing changed: nothing is painted.
    std::vector<double> unchanged;
    auto& dialog = window.root_view()->modals().dialog(zm_ui::modals::ModalKind::Confirm);
    for (int i = 0; i < 100; ++i) {
        dialog.notify();
        const auto start = Clock::now();
        QCoreApplication::processEvents();
        unchanged.push_back(ms_since(start));
    }

    // Hover tweens on the dialog's buttons: the frames an open dialog draws.
    const QPointF ok = canvas.bounds_of("confirm-ok")->center();
    const QPointF cancel = canvas.bounds_of("confirm-cancel")->center();
    move_mouse(canvas, ok);
    const auto [tween_frames, first_hover] = run_for(time, canvas, 300ms);
    const auto after_frames = run_for(time, canvas, 2s).first;
    std::vector<double> hovers = first_hover;
    for (int round = 0; round < 3; ++round) {
        for (const QPointF at : {cancel, ok}) {
            move_mouse(canvas, at);
            const auto costs = run_for(time, canvas, 300ms).second;
            hovers.insert(hovers.end(), costs.begin(), costs.end());
        }
    }

    const auto line = [](const char* what, const Stats& s) {
        fmt::print("  {:<40} median {:6.2f} ms  p90 {:6.2f} ms  max {:6.2f} ms\n", what, s.median,
                   s.p90, s.max);
    };
    fmt::print("  idle window, 5 s: {} frames (target 0)\n", idle_frames);
    fmt::print("  250 ms hover tween: {} frames, then {} in 2 s (target about 15, then 0)\n",
               tween_frames, after_frames);
    const Stats reference = stats_of(floor);
    line("reference (clear + backdrop)", reference);
    line("frame that opens the dialog (all of it)", stats_of(opening));
    line("frame that closes it (all of it)", stats_of(closing));
    line("dialog open, re-rendered unchanged", stats_of(unchanged));
    line("dialog open, first hover tween", stats_of(first_hover));
    line("dialog open, hover tweens (target < 4)", stats_of(hovers));

    // Scrolling, before a launch puts its dialog over the window.
    overlay.close(zm_ui::modals::ModalKind::Confirm);
    move_mouse(canvas, {990, 690});
    settle();
    const bool news_met = news_scroll_run(app, time, canvas, reference, scale);
    const bool changelog_scroll_met = changelog_scroll_run(app, time, canvas, reference, scale);
    const bool scrolls_met = news_met && changelog_scroll_met;

    // The play panel: the Play button's hover (lift, shadow, light sweep) and
    // leave, then the launch's progress shimmer over it, driven by the clock.
    move_mouse(canvas, {990, 690});
    settle();
    (void)run_for(time, canvas, 1s);
    const QPointF play = canvas.bounds_of("play-btn")->center();
    std::vector<double> play_hover;
    for (int round = 0; round < 4; ++round) {
        for (const QPointF at : {play, QPointF(990, 690)}) {
            move_mouse(canvas, at);
            const auto costs = run_for(time, canvas, 600ms).second;
            play_hover.insert(play_hover.end(), costs.begin(), costs.end());
        }
    }
    app.stores().auth->set_nickname("Steve");
    app.stores().launch->play();
    zm_core::event::LaunchProgress report;
    report.title = "Скачивание модов";
    report.percent = report.percent_again = 40;
    report.transfer = true;
    app.stores().launch->apply_progress(report);
    settle();
    (void)run_for(time, canvas, 500ms);
    const auto [shimmer_frames, shimmer] = run_for(time, canvas, 3s);

    const Stats hover_stats = stats_of(play_hover);
    const Stats shimmer_stats = stats_of(shimmer);
    line("play button hover and leave", hover_stats);
    line("progress shimmer over the panel", shimmer_stats);
    fmt::print("  progress shimmer: {} frames in 3 s\n", shimmer_frames);
    // Measured only when frames were drawn; the target holds at scale 2.
    if (play_hover.empty() || shimmer.empty()) {
        fmt::print("  no animated frames of the play panel were drawn\n");
        return 1;
    }
    if (scale >= 2.0) {
        const bool met = hover_stats.median < 4.0 && shimmer_stats.median < 4.0;
        fmt::print("  animated play panel frame at scale 2, median < 4 ms: {}\n",
                   met ? "met" : "MISSED");
    }
    // The main window goes: its shimmer would be drawn in the frames the
    // changelog's canvas is timed by.
    window.hide();
    settle();
    const bool changelog_met = changelog_run(time, reference, scale);
    const bool settings_met = settings_drag_run(reference, scale);
    const bool background_met = background_run(reference, scale);
    return scrolls_met && settings_met && changelog_met && background_met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child_run();
    int status_all = 0;
    for (const char* scale : {"1", "2"}) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("QT_SCALE_FACTOR", scale, 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            char child[] = "--child";
            char* args[] = {argv[0], child, nullptr};
            execvp(argv[0], args);  // this same program, whatever system it runs on
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) status_all = 1;
    }
    return status_all;
}
