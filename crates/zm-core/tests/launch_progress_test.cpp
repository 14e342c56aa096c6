/*
 * Checks how launch_progress_of turns a sync progress record into the event for the interface, and
 * how emit_progress hands that event to subscribers. The stage supplies the title, status, flags
 * and phase, while the record supplies the detail text and the numbers. Two tables cover the stage
 * mapping and the percentage, followed by single checks for a custom error text, speed and
 * remaining time. The last test goes through a real EventService.
 */
#include <gtest/gtest.h>

#include "launch/progress.h"

namespace zm_core::launch {
namespace {

using zm_sync::ProgressStage;
using zm_sync::SyncProgress;

// Every record has the same text and a total of 0, so the differences between events come from the
// stage alone.
TEST(LaunchProgressTest, StageTable) {
    // The two flags are never both set: transfer marks the downloading, loading and installing
    // stages, launching only the start of the game, and Checking and Failed have neither.
    struct Case {
        ProgressStage stage;
        std::string title;
        std::string subtitle;
        bool transfer;
        bool launching;
        LaunchPhase phase;
    };
    const std::vector<Case> cases = {
        {ProgressStage::Checking, "Проверка файлов", "Пожалуйста, подождите", false, false,
         LaunchPhase::Checking},
        {ProgressStage::DownloadingMods, "Скачивание модов", "Пожалуйста, подождите", true, false,
         LaunchPhase::DownloadingMods},
        {ProgressStage::LoadingResources, "Загрузка ресурсов", "Пожалуйста, подождите", true, false,
         LaunchPhase::LoadingResources},
        {ProgressStage::InstallingMods, "Установка модов", "Пожалуйста, подождите", true, false,
         LaunchPhase::InstallingMods},
        {ProgressStage::InstallingJava, "Установка Java", "Пожалуйста, подождите", true, false,
         LaunchPhase::InstallingJava},
        {ProgressStage::Launching, "Запуск игры", "Игра запускается...", false, true,
         LaunchPhase::Launching},
        {ProgressStage::Failed, "Ошибка загрузки", "Загрузка отменена", false, false,
         LaunchPhase::Failed},
    };
    for (const auto& c : cases) {
        const auto event = launch_progress_of(SyncProgress::make("what", c.stage, 0));
        EXPECT_EQ(event.title, c.title);
        EXPECT_EQ(event.status, c.subtitle) << c.title;
        EXPECT_EQ(event.detail, "what");
        EXPECT_EQ(event.transfer, c.transfer) << c.title;
        EXPECT_EQ(event.launching, c.launching) << c.title;
        EXPECT_EQ(event.phase, c.phase) << c.title;
    }
    // The wire keeps the interface's own numbering.
    EXPECT_EQ(static_cast<int>(LaunchPhase::Failed), 4);
    // Checking is the first stage in the table but has number 5, so the enumerators must not be
    // renumbered to follow the order of a launch.
    EXPECT_EQ(static_cast<int>(LaunchPhase::Checking), 5);
    EXPECT_EQ(static_cast<int>(LaunchPhase::Launching), 6);
}

// Without a percentage of its own, a record shows done/total rounded to a whole number: 1/3 gives
// 33 and 2/3 gives 67. A total of 0 gives 0 instead of dividing. A set percentage wins and keeps
// its fraction, as 41.25 does, but Launching shows 100 even when 40 was set.
TEST(LaunchProgressTest, PercentageRoundingAndCopies) {
    struct Case {
        ProgressStage stage;
        std::uint64_t done;
        std::uint64_t total;
        std::optional<double> percent;
        double shown;
    };
    const std::vector<Case> cases = {
        {ProgressStage::LoadingResources, 5, 0, std::nullopt, 0},
        {ProgressStage::LoadingResources, 1, 3, std::nullopt, 33},
        {ProgressStage::LoadingResources, 1, 8, std::nullopt, 13},  // 12.5 away from zero
        {ProgressStage::LoadingResources, 2, 3, std::nullopt, 67},
        {ProgressStage::DownloadingMods, 1, 3, 41.25, 41.25},
        {ProgressStage::Launching, 0, 0, 40.0, 100},
        {ProgressStage::Failed, 1, 2, std::nullopt, 50},
    };
    for (const auto& c : cases) {
        auto progress = SyncProgress::make("t", c.stage, c.total);
        progress.done = c.done;
        progress.percent = c.percent;
        const auto event = launch_progress_of(progress);
        EXPECT_EQ(event.percent, c.shown) << c.done << "/" << c.total;
        EXPECT_EQ(event.percent_again, c.shown);
    }

    // The detail given to a failed record replaces the stage's own title, and the record's text
    // still arrives as the event's detail.
    auto progress = SyncProgress::make("Файл 3 из 9", ProgressStage::Failed, 9);
    progress = std::move(progress).with_detail("Своя ошибка");
    progress.speed = 2.5;
    progress.eta = 7.0;
    const auto event = launch_progress_of(progress);
    EXPECT_EQ(event.title, "Своя ошибка");
    EXPECT_EQ(event.detail, "Файл 3 из 9");
    EXPECT_EQ(event.speed, 2.5);
    EXPECT_EQ(event.remaining, 7.0);
    // An unset speed becomes 0, whereas an unset remaining time stays empty.
    EXPECT_EQ(launch_progress_of(SyncProgress::make("t", ProgressStage::Checking, 1)).speed, 0.0);
    EXPECT_FALSE(launch_progress_of(SyncProgress::make("t", ProgressStage::Checking, 1)).remaining);
}

// Both receivers subscribe before the event is sent, and try_recv does not wait, so the event must
// already be queued for each when emit_progress returns. The total is 0 here, and the 100 percent
// comes from the Launching stage.
TEST(LaunchProgressTest, EmitReachesEverySubscriber) {
    EventService events;
    auto first = events.subscribe();
    auto second = events.subscribe();
    emit_progress(events, SyncProgress::make("Запуск игры...", ProgressStage::Launching, 0));
    for (auto* receiver : {&first, &second}) {
        const auto got = receiver->try_recv();
        ASSERT_TRUE(got.has_value());
        const auto* progress = std::get_if<event::LaunchProgress>(&*got);
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->detail, "Запуск игры...");
        EXPECT_EQ(progress->percent, 100.0);
    }
}

}  // namespace
}  // namespace zm_core::launch
