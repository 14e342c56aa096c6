/*
 * Builds progress reports by hand, passes them through launch_status_view and checks the texts,
 * bars and flags that come out. A view starts from default_launch_status and is changed in place
 * by each report, so whatever a report does not rewrite is carried over; several tests plant old
 * values beforehand to tell "cleared" from "left alone". The flags returned beside the view say
 * whether the report counts as a download, a cancellation or a launch. The last two tests leave
 * the view and cover the memory presets with their warning, and the removal of time stamps from
 * console lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "zm_core/progress_titles.h"
#include "zm_logic/launch.h"

namespace zm_logic::launch {
namespace {

using zm_core::event::LaunchProgress;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fills both copies of the percentage, because the view reads the second one and a report with
// only the first set would show the wrong number. With the defaults a report has no speed and no
// remaining time, so its speed and time texts come out empty.
LaunchProgress report(std::string title, double percent = 0, double speed = 0,
                      std::optional<double> remaining = std::nullopt) {
    LaunchProgress p;
    p.title = std::move(title);
    p.percent = percent;
    p.percent_again = percent;
    p.speed = speed;
    p.remaining = remaining;
    return p;
}

LaunchProgress with_stage(LaunchProgress p, std::uint8_t stage_code) {
    // decltype takes the type from the field itself, which lets the tables give stage codes as
    // plain numbers.
    p.phase = decltype(p.phase){stage_code};
    return p;
}

TEST(LogicLaunchTexts, IdleState) {
    // This is also the starting point of the other view tests, so a changed default here can shift
    // their expectations too.
    const LaunchStatusView v = default_launch_status();
    EXPECT_EQ(v.title, "Загрузка...");
    EXPECT_EQ(v.subtitle, "Пожалуйста, подождите");
    EXPECT_EQ(v.detail, "Загрузка...");
    EXPECT_EQ(v.percent_text, "0%");
    EXPECT_EQ(v.button_label, "Играть");
    EXPECT_TRUE(v.speed_text.empty() && v.eta_text.empty() && v.output_line.empty());
    EXPECT_EQ(v.progress, 0);
    EXPECT_FALSE(v.progress_open || v.button_busy || v.failed || v.indeterminate);
}

TEST(LogicLaunchTexts, ADownloadReportFillsEveryText) {
    // The numbers are picked so that each one has to be rounded: 37.4 becomes "37%", 5.216 becomes
    // "5.22", and 75.5 seconds becomes 76, shown as 1:16.
    LaunchProgress p = with_stage(report("Загрузка ресурсов", 37.4, 5.216, 75.5), 1);
    p.detail = "Ресурсы игры";
    p.transfer = true;
    LaunchStatusView v = default_launch_status();
    // An old console line is planted so that the check for an empty output_line proves the report
    // clears it.
    v.output_line = "old console line";
    const LaunchStatusFlags flags = launch_status_view(v, p);
    // The flags are listed as download, cancelled, launching; a plain transfer sets just the
    // first.
    EXPECT_EQ(flags, (LaunchStatusFlags{true, false, false}));
    EXPECT_EQ(v.title, "Загрузка ресурсов");
    // The report carries no status of its own, so the default subtitle stays.
    EXPECT_EQ(v.subtitle, "Пожалуйста, подождите");
    EXPECT_EQ(v.detail, "Ресурсы игры");
    EXPECT_EQ(v.button_label, "Загрузка...");
    // The bars are floats while the report holds doubles, so 37.4 is compared with a tolerance
    // after narrowing.
    EXPECT_FLOAT_EQ(v.progress, 37.4f);
    EXPECT_FLOAT_EQ(v.button_progress, 37.4f);
    EXPECT_EQ(v.percent_text, "37%");
    EXPECT_EQ(v.speed_text, "5.22 МБ/с");
    EXPECT_EQ(v.eta_text, "осталось ~1:16");
    EXPECT_TRUE(v.output_line.empty());
    EXPECT_TRUE(v.progress_open && v.button_busy && v.button_progress_visible);
    EXPECT_FALSE(v.indeterminate || v.failed);
}

TEST(LogicLaunchTexts, ButtonLabelsByTitle) {
    // Some titles get a label of their own and the rest fall back to "Загрузка...", the empty
    // title included. Installing Fabric keeps its name on the button, while installing mods or
    // Java does not. "Отменено" is shown without dots.
    const std::pair<std::string, std::string> cases[] = {
        {"Запуск игры", "Запуск..."},
        {"Отменено", "Отменено"},
        {"Установка Fabric", "Установка Fabric..."},
        {"Инициализация", "Инициализация..."},
        {"Проверка модов", "Проверка файлов..."},
        {"Проверка файлов", "Проверка файлов..."},
        {"Скачивание модов", "Скачивание..."},
        {"Загрузка клиента", "Загрузка..."},
        {"Установка модов", "Загрузка..."},
        {"Установка Java", "Загрузка..."},
        {"", "Загрузка..."},
    };
    for (const auto& [title, label] : cases) {
        LaunchStatusView v = default_launch_status();
        launch_status_view(v, report(title, 10));
        EXPECT_EQ(v.button_label, label) << title;
    }
}

// Every title the sync and the launch send, as the core relays it (stage-start
// reports at 0 %, so a check shows an indeterminate bar), is told apart.
TEST(LogicLaunchTexts, EveryTitleTheSyncSendsIsRecognised) {
    namespace titles = zm_core::progress_titles;
    // The title, phase, transfer and launching fields go into the report; the others are what the
    // view and the flags must show.
    struct Case {
        const char* title;
        std::uint8_t phase;
        bool transfer;
        bool launching;
        std::string label;
        std::string shown_title;
        bool indeterminate;
        bool failed;
    };
    // The position in this array is not the stage code: entry 0 goes with code 5, entry 1 with
    // code 0 and entry 6 with code 4. The rows below spell out both, so a reordering of the
    // defaults would fail here.
    const auto& by_stage = titles::kStageDefaults;
    // The last three rows share the shown title "Проверка файлов" with the first, yet their button
    // says "Загрузка...": the label depends on the title as sent, not on the title as shown. The
    // failure row returns the button to its idle label.
    const Case cases[] = {
        {by_stage[0], 5, false, false, "Проверка файлов...", "Проверка файлов", true, false},
        {by_stage[1], 0, true, false, "Скачивание...", "Скачивание модов", false, false},
        {by_stage[2], 1, true, false, "Загрузка...", "Загрузка ресурсов", false, false},
        {by_stage[3], 2, true, false, "Загрузка...", "Установка модов", false, false},
        {by_stage[4], 3, true, false, "Загрузка...", "Установка Java", false, false},
        {by_stage[5], 6, false, true, "Запуск...", "Запуск игры", true, false},
        {by_stage[6], 4, false, false, "Играть", "Ошибка загрузки", false, true},
        {titles::kCheckingAssets, 5, false, false, "Загрузка...", "Проверка файлов", true, false},
        {titles::kCheckingLibraries, 5, false, false, "Загрузка...", "Проверка файлов", true,
         false},
        {titles::kCheckingJava, 5, false, false, "Загрузка...", "Проверка файлов", true, false},
    };
    for (const Case& c : cases) {
        // The percentage is left at 0. That makes the check rows indeterminate, while the transfer
        // rows keep a determinate bar at 0.
        LaunchProgress p = with_stage(report(c.title), c.phase);
        p.transfer = c.transfer;
        p.launching = c.launching;
        LaunchStatusView v = default_launch_status();
        const LaunchStatusFlags flags = launch_status_view(v, p);
        EXPECT_EQ(v.button_label, c.label) << c.title;
        EXPECT_EQ(v.title, c.shown_title) << c.title;
        EXPECT_EQ(v.indeterminate, c.indeterminate) << c.title;
        EXPECT_EQ(v.failed, c.failed) << c.title;
        EXPECT_EQ(flags.launching, c.launching) << c.title;
        // The download flag can be compared with transfer directly because no row sets both
        // transfer and launching; with both set, launching wins, as the next test shows.
        EXPECT_EQ(flags.downloading, c.transfer) << c.title;
    }
}

TEST(LogicLaunchTexts, LaunchingWhateverTheTitle) {
    // Either sign of a launch is enough alone: the first round has the launching flag with a
    // download title, the second has the launch title with the flag off.
    for (const bool flag : {true, false}) {
        LaunchProgress p = report(flag ? "Загрузка клиента" : "Запуск игры", 100, 4, 10.0);
        p.launching = flag;
        // Transfer, detail, speed and remaining time are all filled in to show that a launch
        // overrides them: the download flag stays off, the detail is replaced by a fixed text and
        // the number texts are emptied.
        p.transfer = true;
        p.detail = "whatever";
        LaunchStatusView v = default_launch_status();
        const auto flags = launch_status_view(v, p);
        EXPECT_EQ(flags, (LaunchStatusFlags{false, false, true})) << flag;
        EXPECT_EQ(v.button_label, "Запуск...");
        EXPECT_EQ(v.detail, "Запуск игры...");
        EXPECT_TRUE(v.indeterminate);
        EXPECT_TRUE(v.percent_text.empty() && v.speed_text.empty() && v.eta_text.empty());
    }
}

TEST(LogicLaunchTexts, TitlesAndTheFileCheck) {
    struct Case {
        LaunchProgress p;
        std::string title;
        std::string detail;
        bool indeterminate;
    };
    // The title says nothing of a check here, so the message alone must be recognised, and its
    // upper-case word must still match.
    LaunchProgress by_message = report("Нативные библиотеки");
    by_message.detail = "ПРОВЕРКА библиотек...";
    LaunchProgress download_by_message = by_message;
    download_by_message.transfer = true;
    // A check is indeterminate while its percentage is 0 and determinate once it has one, as the
    // row with 12 shows. In stage 1 "Проверка client.jar..." keeps its own title but still gets
    // the check's detail and an indeterminate bar.
    const Case cases[] = {
        {report("Проверка модов"), "Проверка файлов", "Проверка файлов...", true},
        {report("Проверка файлов", 12), "Проверка файлов", "Проверка файлов...", false},
        // A title that speaks of a check is the check's only in the check stage.
        {with_stage(report("Проверка client.jar..."), 5), "Проверка файлов", "Проверка файлов...",
         true},
        {with_stage(report("Проверка client.jar..."), 1), "Проверка client.jar...",
         "Проверка файлов...", true},
        // The message tells of a check unless the report is a download.
        {by_message, "Нативные библиотеки", "ПРОВЕРКА библиотек...", true},
        {download_by_message, "Нативные библиотеки", "ПРОВЕРКА библиотек...", false},
        {report(""), "Загрузка...", "Загрузка...", false},
    };
    for (const auto& c : cases) {
        LaunchStatusView v = default_launch_status();
        // Starting from 20 rather than 0 makes a bar that was left alone differ from one that was
        // reset.
        v.progress = 20;
        launch_status_view(v, c.p);
        EXPECT_EQ(v.title, c.title) << c.p.title;
        EXPECT_EQ(v.detail, c.detail) << c.p.title;
        EXPECT_EQ(v.indeterminate, c.indeterminate) << c.p.title;
        // The percentage text is empty exactly when the bar is indeterminate, so an old number
        // never stands beside it.
        EXPECT_EQ(v.percent_text.empty(), c.indeterminate) << c.p.title;
        if (c.indeterminate) {
            EXPECT_EQ(v.progress, 20) << "bars stay while indeterminate";
        }
    }
    LaunchProgress own = report("Загрузка клиента");
    // A report's own status replaces the default subtitle.
    own.status = "Свой подзаголовок";
    LaunchStatusView v = default_launch_status();
    launch_status_view(v, own);
    EXPECT_EQ(v.subtitle, "Свой подзаголовок");
}

TEST(LogicLaunchTexts, PercentagesRoundHalfUpAndBarsClamp) {
    struct Case {
        double percent;
        std::string text;
        float bars;  // from 20
    };
    // Halves go towards positive infinity: -0.5 gives 0 without a minus sign, and -0.6 gives -1.
    // Only the bars are held to 0..100; the text shows the number as it came, so 150 reads "150%"
    // over a full bar. NaN cannot be clamped and leaves both bars at 20. 1e20 is beyond a 64-bit
    // integer, so the text must not be made by a cast to one.
    const Case cases[] = {
        {41.5, "42%", 41.5f},
        {99.5, "100%", 99.5f},
        {150, "150%", 100},
        {-0.5, "0%", 0},
        {-0.6, "-1%", 0},
        {-5, "-5%", 0},
        {-0.0, "0%", 0},
        {kNaN, "NaN%", 20},
        {kInf, "Infinity%", 100},
        {-kInf, "-Infinity%", 0},
        {1e20, "100000000000000000000%", 100},
    };
    for (const auto& c : cases) {
        LaunchProgress p = report("Загрузка клиента", c.percent);
        p.transfer = true;
        LaunchStatusView v = default_launch_status();
        v.progress = v.button_progress = 20;
        launch_status_view(v, p);
        EXPECT_EQ(v.percent_text, c.text) << c.percent;
        // Exact comparison works because 41.5 and 99.5 have exact float values.
        EXPECT_EQ(v.progress, c.bars) << c.percent;
        EXPECT_EQ(v.button_progress, c.bars) << c.percent;
    }
    // The second copy of the percentage is the one read.
    LaunchProgress p = report("Загрузка клиента", 10);
    p.percent_again = 60;
    LaunchStatusView v = default_launch_status();
    launch_status_view(v, p);
    EXPECT_EQ(v.percent_text, "60%");
}

TEST(LogicLaunchTexts, SpeedsAsToFixedWrites) {
    // Rounding follows the stored double, not the decimal as written: 1.005 and 9.995 lie slightly
    // below the half and round down, while 0.125 is an exact tie and goes up to 0.13, where
    // half-to-even would give 0.12. From 1e21 on, as in toFixed, the decimals go. Zero, negative
    // and NaN speeds give no text.
    const std::pair<double, std::string> cases[] = {
        {0.004, "0.00 МБ/с"},
        {1.005, "1.00 МБ/с"},
        {0.125, "0.13 МБ/с"},
        {3.14159, "3.14 МБ/с"},
        {0.5, "0.50 МБ/с"},
        {2.005, "2.00 МБ/с"},
        {99.999, "100.00 МБ/с"},
        {9.995, "9.99 МБ/с"},
        {5e-324, "0.00 МБ/с"},
        {123456.789, "123456.79 МБ/с"},
        {1e21, "1000000000000000000000 МБ/с"},
        {kInf, "inf МБ/с"},
        {0, ""},
        {-1, ""},
        {kNaN, ""},
    };
    for (const auto& [speed, text] : cases) {
        LaunchStatusView v = default_launch_status();
        // Old text is planted so that the empty results prove the field was written.
        v.speed_text = "stale";
        launch_status_view(v, report("Загрузка клиента", 5, speed));
        EXPECT_EQ(v.speed_text, text) << speed;
    }
}

TEST(LogicLaunchTexts, RemainingTimeOnlyWithAPositiveSpeed) {
    struct Case {
        double speed;
        std::optional<double> remaining;
        std::string text;
    };
    // Seconds are rounded before the form is chosen, so 59.5 becomes 60 and reads "1:00", not "60
    // сек". Minutes are not split into hours: 4000 is 66 * 60 + 40. A remaining time of 0.4 is
    // still positive and shows as 0 seconds, while exactly 0, negative, infinite, NaN or absent
    // values show nothing.
    const Case cases[] = {
        {1, 59.4, "осталось ~59 сек"},
        {1, 59.5, "осталось ~1:00"},
        {1, 75.5, "осталось ~1:16"},
        {1, 4000, "осталось ~66:40"},
        {1, 0.4, "осталось ~0 сек"},
        {1, 0, ""},
        {1, -3, ""},
        {1, std::nullopt, ""},
        {1, kInf, ""},
        {1, kNaN, ""},
        {0, 30, ""},
    };
    for (const auto& c : cases) {
        LaunchStatusView v = default_launch_status();
        v.eta_text = "stale";
        launch_status_view(v, report("Загрузка клиента", 5, c.speed, c.remaining));
        // The -99 only labels a missing time in the failure message; no row uses it as a value.
        EXPECT_EQ(v.eta_text, c.text) << c.remaining.value_or(-99);
    }
}

TEST(LogicLaunchTexts, FailureAndCancellation) {
    for (const std::string title : {"Ошибка загрузки", "Игра завершилась с ошибкой"}) {
        LaunchStatusView v = default_launch_status();
        LaunchProgress running = report("Загрузка клиента", 40);
        running.transfer = true;
        launch_status_view(v, running);
        // The failing report has 55 so that the two bars can be told apart: the main bar is forced
        // to 100 and the button keeps 55. Transfer stays on, and the download flag with it.
        LaunchProgress failed = report(title, 55);
        failed.transfer = true;
        const auto flags = launch_status_view(v, failed);
        EXPECT_EQ(flags, (LaunchStatusFlags{true, false, false})) << title;
        EXPECT_TRUE(v.failed);
        EXPECT_EQ(v.progress, 100);
        EXPECT_EQ(v.button_progress, 55) << "the button keeps the report's fill";
        EXPECT_EQ(v.button_label, "Играть");
        EXPECT_FALSE(v.button_busy || v.button_progress_visible || v.indeterminate);
        EXPECT_TRUE(v.progress_open) << "the dialog shows the failure";
        // The next report clears the failure.
        launch_status_view(v, running);
        // The same view is used for all three reports, so this shows that failed is set anew by
        // each report and does not stick.
        EXPECT_FALSE(v.failed);
    }
    // The cancelled title wins over transfer: the second flag is set and the first is not.
    LaunchProgress cancelled = report("Отменено", 10);
    cancelled.transfer = true;
    LaunchStatusView v = default_launch_status();
    EXPECT_EQ(launch_status_view(v, cancelled), (LaunchStatusFlags{false, true, false}));
    EXPECT_EQ(v.button_label, "Отменено");
}

TEST(LogicLaunchTexts, MemoryPresetsAndWarning) {
    const RamPresets presets = ram_presets();
    EXPECT_EQ(presets.labels, (std::vector<std::string>{"2 GB", "8 GB", "16 GB", "32 GB"}));
    EXPECT_EQ(presets.system_mb, 0u);
    // The range matches the first and last labels: 2 * 1024 and 32 * 1024.
    EXPECT_EQ(presets.min_mb, 2048u);
    EXPECT_EQ(presets.max_mb, 32768u);
    EXPECT_EQ(presets.step_mb, 1024u);

    struct Case {
        std::uint64_t system_mb;
        std::uint32_t chosen_mb;
        std::optional<std::string> warning;
    };
    // The rows fit a limit of half the system memory, rounded down to a 1024 step and not below
    // 2048: 17000 gives 8500, then 8192, and 3000 gives 1500, raised to 2048. A choice equal to
    // the limit passes. The gigabytes in the text are rounded, so 3000 MB reads as 3. Zero for
    // either value gives no warning.
    const Case cases[] = {
        {16384, 8192, std::nullopt},
        {16384, 9216,
         "Много для системы с 16 ГБ ОЗУ. Рекомендуем не больше 8192 MB — иначе ОС может "
         "закрыть игру."},
        {3000, 4096,
         "Много для системы с 3 ГБ ОЗУ. Рекомендуем не больше 2048 MB — иначе ОС может "
         "закрыть игру."},
        {3000, 2048, std::nullopt},
        {17000, 9000,
         "Много для системы с 17 ГБ ОЗУ. Рекомендуем не больше 8192 MB — иначе ОС может "
         "закрыть игру."},
        {0, 9216, std::nullopt},
        {16384, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ram_warning(c.system_mb, c.chosen_mb), c.warning)
            << c.system_mb << " " << c.chosen_mb;
    }
}

TEST(LogicLaunchTexts, ConsoleLinesLoseTheirStamps) {
    // The count is exact: too few digits give nullopt, which differs from an empty rest, and a
    // count of 0 returns the whole text.
    EXPECT_EQ(strip_digits_prefix("12ab", 2), "ab");
    EXPECT_EQ(strip_digits_prefix("1a", 2), std::nullopt);
    EXPECT_EQ(strip_digits_prefix("1", 2), std::nullopt);
    EXPECT_EQ(strip_digits_prefix("xyz", 0), "xyz");

    // The time stamp is tried first and the date stamp after it, each once. So a time followed by
    // a date loses both, while a date followed by a time keeps the time. The pattern is strict: a
    // one-digit hour, a missing bracket, a leading blank or no blank between date and time leaves
    // the line untouched. Blanks after a stamp go too, U+00A0 included.
    const std::pair<std::string, std::string> cases[] = {
        {"[12:34:56] [Render thread/INFO]: Hi", "[Render thread/INFO]: Hi"},
        {"[12:34:56]\u00A0\tText", "Text"},
        {"[2024-05-01 12:34:56] Text", "Text"},
        {"[2024-05-01\u3000\u300012:34:56]Text", "Text"},
        {"[12:34:56] [2024-05-01 12:34:56]  both", "both"},
        {"[2024-05-01 12:34:56] [12:34:56] date first", "[12:34:56] date first"},
        {"[1:34:56] one-digit hour", "[1:34:56] one-digit hour"},
        {"[2024-05-0112:34:56] no blank", "[2024-05-0112:34:56] no blank"},
        {"  [12:34:56] leading blank", "  [12:34:56] leading blank"},
        {"[12:34:56", "[12:34:56"},
        {"[12:34:56]", ""},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [line, cleaned] : cases) EXPECT_EQ(strip_log_prefix(line), cleaned) << line;
}

}  // namespace
}  // namespace zm_logic::launch
