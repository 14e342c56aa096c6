// Frame costs of the main window (1000 × 700, offscreen) at one and two device
// pixels per logical pixel: how many frames an idle window draws, how many a
// 250 ms hover tween draws, and what a frame costs with a dialog open. The
// reference is the floor of any full frame: clearing the scene image and
// drawing the backdrop into it.
//
//   zm_bench_ui_frame            runs itself at QT_SCALE_FACTOR 1 and 2
//   zm_bench_ui_frame --child    one run at the scale of the environment

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zm_rt/unique_function.h"
#include "zm_ui/app_context.h"
#include "zm_ui/assets.h"
#include "zm_ui/assets_fonts.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/time.h"
#include "zm_ui/main_window.h"
#include "zm_ui/state/auth.h"
#include "zm_ui/state/launch.h"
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
};

Stats stats_of(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.back()};
}

void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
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
    line("reference (clear + backdrop)", stats_of(floor));
    line("frame that opens the dialog (all of it)", stats_of(opening));
    line("frame that closes it (all of it)", stats_of(closing));
    line("dialog open, re-rendered unchanged", stats_of(unchanged));
    line("dialog open, first hover tween", stats_of(first_hover));
    line("dialog open, hover tweens (target < 4)", stats_of(hovers));

    // The play panel: the Play button's hover (lift, shadow, light sweep) and
    // leave, then the launch's progress shimmer over it, driven by the clock.
    overlay.close(zm_ui::modals::ModalKind::Confirm);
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
    return 0;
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
