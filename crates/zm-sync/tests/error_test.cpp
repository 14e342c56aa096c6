/*
 * Pins down what a sync error tells the user, when it counts as a cancellation, and how progress
 * is turned into a percentage. The error tests are tables that wrap errors of the lower layers in
 * SyncError and compare the text or the verdict, so a new alternative needs a row in each. The
 * texts are compared in full, which means that a change of wording has to be made here too.
 */
#include "zm_sync/error.h"

#include <gtest/gtest.h>

#include "zm_sync/progress.h"

namespace zm_sync {
namespace {

using zm_net::download::DownloadError;
using zm_net::secure::SecureDownloadError;

TEST(SyncErrorTest, DisplaysItsOwnTextsAndWrappedTextsUnchanged) {
    // Named, because their rows expect the inner error's own display(): wrapping must add nothing
    // to the text.
    const zm_paths::FsError fs("mkdir", "/data/mods", zm_paths::SysError::from_errno(EACCES));
    const DownloadError http{DownloadError::HttpStatus{"https://x.test/a", 404}};
    const std::pair<SyncError, std::string> cases[] = {
        {SyncError{zm_security::SecurityError::section_unsigned("mods")},
         "Раздел манифеста 'mods' не подписан"},
        {SyncError{zm_net::api::ApiError{zm_net::api::ApiError::Timeout{5000}}},
         "Request timeout: Request timeout after 5000ms"},
        {SyncError{SecureDownloadError{SecureDownloadError::MissingExpectedHash{"lib.jar"}}},
         "Отказ в загрузке lib.jar: отсутствует ожидаемый хеш (требуется проверка целостности)"},
        {SyncError{http}, http.display()},
        {SyncError{zm_security::ArchivePathError::escapes_target("../a.jar")},
         "Запись архива выходит за пределы целевой директории: ../a.jar"},
        {SyncError{fs}, fs.display()},
        {SyncError{SyncError::LibraryNotInManifest{"org/x.jar"}},
         "Библиотека org/x.jar отсутствует в подписанном манифесте — отказ (fail-closed)"},
        {SyncError{SyncError::NativeNotInManifest{"lwjgl.so"}},
         "Нативная библиотека lwjgl.so отсутствует в подписанном манифесте — отказ (fail-closed)"},
        {SyncError{SyncError::ClientNotInManifest{}},
         "client.jar отсутствует в подписанном манифесте — отказ (fail-closed)"},
        {SyncError{SyncError::AssetsFailed{3}},
         "Не удалось загрузить 3 файлов ресурсов. Возможно, серверы Mojang недоступны или "
         "заблокированы."},
        {SyncError{SyncError::ExtractFailed{"mods.zip", "CRC error"}},
         "Не удалось скачать/распаковать mods.zip: CRC error"},
        {SyncError::other("anything at all"), "anything at all"},
        {SyncError::cancelled(), "Cancelled"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
    // Position 0 means that the text starts with the errno name, so the code is readable before
    // any detail.
    EXPECT_EQ(SyncError{fs}.display().find("EACCES: "), 0u);
}

TEST(SyncErrorTest, CountsOnlyRealCancellationsAsCancelled) {
    const DownloadError cancelled_download{DownloadError::Cancelled{}};
    // The verdict follows the type of the error through its layers, such as a cancelled download
    // inside a secure download error inside SyncError. The text plays no part: other("Cancelled")
    // reads the same as a cancellation and is still a failure.
    const std::pair<SyncError, bool> cases[] = {
        {SyncError::cancelled(), true},
        {SyncError{cancelled_download}, true},
        {SyncError{SecureDownloadError{SecureDownloadError::Cancelled{}}}, true},
        {SyncError{SecureDownloadError{cancelled_download}}, true},
        {SyncError::other("Cancelled"), false},
        {SyncError{DownloadError{DownloadError::Network{"reset", false}}}, false},
        {SyncError{SecureDownloadError{SecureDownloadError::HashMismatch{"a", "sha1", "x", "y"}}},
         false},
        {SyncError{SyncError::AssetsFailed{1}}, false},
    };
    for (const auto& [error, cancelled] : cases)
        EXPECT_EQ(error.is_cancelled(), cancelled) << error.display();
}

TEST(SyncProgressTest, BuildsStageStartReportsAndShowsTheirPercent) {
    auto progress = SyncProgress::make("Проверка целостности файлов...", ProgressStage::Checking, 0)
                        .with_detail("first")
                        .with_detail("second");
    // A second with_detail replaces the first instead of appending to it.
    EXPECT_EQ(progress.detail, "second");
    EXPECT_EQ(progress.done, 0u);
    EXPECT_FALSE(progress.percent || progress.speed || progress.eta);
    // The total is 0 here, so the percentage must not come from a division.
    EXPECT_EQ(shown_percent(progress), 0.0);  // unknown total

    // Without a percentage the share is rounded to a whole number: 1 of 3 is 33.3 and shows 33, 1
    // of 200 is 0.5 and shows 1. A given percentage wins and keeps its fraction, even with a total
    // of 0.
    const struct {
        std::optional<double> percent;
        std::uint64_t done, total;
        double shown;
    } cases[] = {{std::nullopt, 1, 3, 33},
                 {std::nullopt, 1, 200, 1},
                 {std::nullopt, 7, 7, 100},
                 {42.5, 0, 0, 42.5}};
    for (const auto& c : cases) {
        SyncProgress p;
        p.percent = c.percent;
        p.done = c.done;
        p.total = c.total;
        EXPECT_EQ(shown_percent(p), c.shown) << c.done << "/" << c.total;
    }
    EXPECT_EQ(default_title(ProgressStage::LoadingResources), "Загрузка ресурсов");
    EXPECT_EQ(default_title(ProgressStage::Failed), "Ошибка загрузки");
}

}  // namespace
}  // namespace zm_sync
