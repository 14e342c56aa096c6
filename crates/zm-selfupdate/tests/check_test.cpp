#include "zm_selfupdate/check.h"

#include "server_test.h"
#include "zm_hash/digest.h"
#include "zm_test/signer.h"

namespace zm_selfupdate {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The name on the server carries the version; the download is stored as "Zelmora-Launcher.dmg",
// which the install test looks for in the hdiutil call.
constexpr const char* kInstallerPath = "/downloads/Zelmora-Launcher-2.1.0.dmg";

std::string upper(std::string text) {
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string sha256(const std::string& bytes) {
    return zm_hash::digest::hash_bytes(bytes, zm_hash::HashKind::Sha256);
}

// A refusal is a successful result of its own kind, not an UpdateError; its reason reaches the log
// only as a status event.
UpdateCheck refused() {
    return UpdateCheck{UpdateCheck::Refused{}};
}

// An installed launcher in a temporary tree with stand-ins for the macOS
// tools, a disk image on the launcher API host, and its signed record.
class UpdateCheckTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        plant_bundle(image_ / kBundleName, "new");
        environment_.executable = plant_bundle(bundle_, "old");
        // The script polls this pid before it installs and again before it relaunches, so a pid
        // without a live process ends both waits at once.
        environment_.pid = kGonePid;
        environment_.applications_dir = root_ / "Applications";
        environment_.tools = stubs_.tools();
        server_.add_file(kApiHost, kInstallerPath, installer_);
    }

    // The record of version 2.1.0 with its installer, edited, then signed.
    Json signed_record(const std::function<void(Json&)>& edit = {}) const {
        Json record = unsigned_record();
        // The edit comes before signing, so the signature covers the changed fields and a case
        // fails for the reason it names, not for a broken signature.
        if (edit) edit(record);
        zm_test::Signer().sign_json(record);
        return record;
    }

    // The generic URL is null, so the macOS fields have to be used. The checksum is in upper case,
    // so the install test passes only if the comparison accepts that spelling.
    Json unsigned_record() const {
        return Json{{"version", "2.1.0"},
                    {"downloadUrl", nullptr},
                    {"downloadUrlMacOS", api_url(kInstallerPath)},
                    {"sha256MacOS", upper(sha256(installer_))}};
    }

    std::expected<UpdateCheck, UpdateError> check(const Json& received, bool auto_update = true) {
        // The function under test takes both the JSON as received and the parsed record. JSON that
        // does not parse into a record is passed on as an empty one.
        const auto record = zm_security::launcher_version_from_json(received).value_or(
            zm_security::LauncherVersionResponse{});
        return run([&] {
            return check_and_update_launcher("2.0.0", temp_, clients_->client, received, record,
                                             zm_test::Signer().signing_key(), auto_update,
                                             log_.callback(), environment_);
        });
    }

    std::vector<std::string> update_dirs() const {
        std::vector<std::string> found;
        for (const std::string& name : entries(temp_)) {
            if (name.starts_with(kUpdateDirPrefix)) found.push_back(name);
        }
        return found;
    }

    // Nothing of the update is left, and the installed launcher is untouched.
    void expect_nothing_installed() {
        EXPECT_TRUE(update_dirs().empty());
        EXPECT_EQ(bundle_content(bundle_), "old");
        // The exact listing also catches leftovers beside the bundle, such as a write probe or the
        // script's hidden .new and .old copies.
        EXPECT_EQ(entries(bundle_.parent_path()), std::vector<std::string>{kBundleName});
        EXPECT_TRUE(stubs_.calls().empty());
    }

    // SetUp creates neither level, so a download has to make both, and their absence shows that a
    // check stopped earlier.
    const fs::path temp_ = root_ / "tmp" / "nested";
    const fs::path image_ = root_ / "image";
    const fs::path bundle_ = root_ / "Apps" / kBundleName;
    const std::string installer_ = disk_image(300 * 1024);
    // Members are initialised in the order they are declared, so image_ has to stay above this
    // line.
    StubTools stubs_{root_.path(), image_};
    UpdateEnvironment environment_;
};

// The parameter says whether the server announces the length of the installer.
class UpdateCheckDownloadTest : public UpdateCheckTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(UpdateCheckDownloadTest, InstallsASignedNewerVersion) {
    const bool announce_length = GetParam();
    server_.add_file(kApiHost, kInstallerPath, installer_,
                     zm_test::FileOptions{.announce_length = announce_length});
    // A pause before the body, so that a progress report falls due.
    server_.set_fault(kApiHost, kInstallerPath, zm_test::Fault{.stall_after_head = 600ms});

    const auto outcome = check(signed_record());

    ASSERT_TRUE(outcome) << outcome.error().text();
    // 1000 ms is the kQuitAfter that install_macos returns once the script has started.
    EXPECT_EQ(*outcome, (UpdateCheck{UpdateCheck::Started{1000ms}}));
    EXPECT_EQ(requests(kInstallerPath), 1);

    const std::vector<UpdateEvent> events = log_.events();
    // The least there can be is four events: 30, 40, the closing 90 and 95. The indexing and the
    // iterator arithmetic below rely on this.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], progress(30, "Текущая версия: 2.0.0, доступна: 2.1.0"));
    EXPECT_EQ(events[1], progress(40, "Найдено обновление! Загрузка установщика..."));
    EXPECT_EQ(events.back(), progress(95, "Установщик загружен. Запуск..."));
    const auto& done = std::get<UpdateEvent::Progress>(events[events.size() - 2].value);
    EXPECT_EQ(done.percent, 90);
    EXPECT_TRUE(done.text.starts_with("Загрузка установщика: 100% (")) << done.text;
    EXPECT_TRUE(done.text.ends_with(" МБ/с)")) << done.text;
    // Leaves out the two opening and the two closing events; with exactly four events the range is
    // empty.
    const std::vector<UpdateEvent> streaming(events.begin() + 2, events.end() - 2);
    // Reports during the download need a known total, so they are expected with an announced
    // length and must be missing without one.
    EXPECT_EQ(streaming.empty(), !announce_length);
    for (const UpdateEvent& event : streaming) {
        const auto& p = std::get<UpdateEvent::Progress>(event.value);
        EXPECT_TRUE(p.percent >= 40 && p.percent <= 90) << p.text;
        EXPECT_TRUE(p.text.starts_with("Загрузка установщика: ")) << p.text;
        EXPECT_TRUE(p.text.ends_with(" МБ/с)")) << p.text;
    }

    // The detached job swaps the bundle and removes every trace of the update.
    ASSERT_TRUE(wait_until([&] { return stubs_.called("open"); })) << stubs_.calls().size();
    // The script calls open before it deletes itself and its folder, so seeing that call does not
    // yet mean the folder is gone.
    ASSERT_TRUE(wait_until([&] { return update_dirs().empty(); }));
    EXPECT_EQ(bundle_content(bundle_), "new");
    EXPECT_EQ(entries(bundle_.parent_path()), std::vector<std::string>{kBundleName});
    const std::vector<std::string> calls = stubs_.calls();
    ASSERT_FALSE(calls.empty());
    // Stops at the folder prefix because the rest of the folder name differs from run to run.
    const std::string attach = "hdiutil attach " + (temp_ / kUpdateDirPrefix).string();
    EXPECT_TRUE(calls.front().starts_with(attach)) << calls.front();
    EXPECT_NE(calls.front().find("/Zelmora-Launcher.dmg -nobrowse"), std::string::npos);
    EXPECT_EQ(calls.back(), "open -n -a " + bundle_.string());
}

INSTANTIATE_TEST_SUITE_P(ContentLength, UpdateCheckDownloadTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Announced" : "Unknown"; });

// Each record has one thing wrong and must end in its own refusal text. The null fetched_path
// entries are refused on the URL alone, before any request; the others are refused only after the
// installer has been downloaded.
TEST_F(UpdateCheckTest, RefusesWhatItCannotTrust) {
    // check_installer_magic looks 512 bytes before the end, so one extra byte makes it read from
    // the second byte of the trailer.
    const std::string plain = disk_image(1024) + "x";  // the trailer one byte off its place
    server_.add_file(kApiHost, "/downloads/plain.dmg", plain);
    struct Case {
        const char* name;
        Json record;
        std::string refusal;
        const char* fetched_path;
    };
    Json tampered = signed_record();
    // Changed after signing. The checksum is now wrong as well, so the expected text also shows
    // that the signature is judged before the checksum.
    tampered["sha256MacOS"] = sha256("other");
    const Case cases[] = {
        {"another host",
         signed_record([](Json& r) { r["downloadUrlMacOS"] = "https://cdn.zelmora.test/x.dmg"; }),
         "Обновление отклонено: недоверенный источник", nullptr},
        {"host hidden behind a backslash", signed_record([](Json& r) {
             // The string holds a single backslash. Some URL parsers take it as a slash and see
             // the host evil.test, others take everything before '@' as user data and see the API
             // host; the check must not settle on the latter.
             r["downloadUrlMacOS"] = "https://evil.test\\@launcher.zelmora.test/x.dmg";
         }),
         "Обновление отклонено: недоверенный источник", nullptr},
        {"no download URL", signed_record([](Json& r) {
             // An empty macOS URL counts as none, and the Windows URL must not be used in its
             // place even though it is on the right host.
             r["downloadUrlMacOS"] = "";
             r["downloadUrlWindows"] = api_url(kInstallerPath);
         }),
         "Обновление отклонено: недоверенный источник", nullptr},
        {"signature that does not verify", tampered,
         "Обновление отклонено: ошибка проверки подписи", kInstallerPath},
        {"unsigned record", unsigned_record(), "Обновление отклонено: ответ не подписан",
         kInstallerPath},
        {"no checksum", signed_record([&](Json& r) {
             // A correct checksum under another platform's field must not stand in for the missing
             // one.
             r.erase("sha256MacOS");
             r["sha256Windows"] = sha256(installer_);
         }),
         "Обновление отклонено: нет контрольной суммы", kInstallerPath},
        {"checksum of other bytes",
         signed_record([](Json& r) { r["sha256MacOS"] = sha256("other"); }),
         "Обновление отклонено: контрольная сумма не совпала", kInstallerPath},
        {"not a disk image", signed_record([&](Json& r) {
             // Signature and checksum both match these bytes, leaving only the file type to
             // refuse.
             r["downloadUrlMacOS"] = api_url("/downloads/plain.dmg");
             r["sha256MacOS"] = sha256(plain);
         }),
         "Обновление отклонено: неверный тип установщика", "/downloads/plain.dmg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        // The counts add up over all cases on the shared server, so each case compares the
        // difference.
        const int before = requests(kInstallerPath) + requests("/downloads/plain.dmg");

        const auto outcome = check(c.record);

        ASSERT_TRUE(outcome) << outcome.error().text();
        EXPECT_EQ(*outcome, refused());
        EXPECT_EQ(log_.statuses(), std::vector<std::string>{c.refusal});
        EXPECT_EQ(log_.events().back(), status(c.refusal));
        const int after = requests(kInstallerPath) + requests("/downloads/plain.dmg");
        EXPECT_EQ(after - before, c.fetched_path ? 1 : 0);
        if (!c.fetched_path) {
            // Holds only while these cases come first in the table, since a case that downloads
            // may leave temp_ behind.
            EXPECT_FALSE(fs::exists(temp_)) << "nothing is created";
        }
        expect_nothing_installed();
    }
}

// Unlike a refusal, these failures come back as an UpdateError with a kind and a text, and no
// status event is logged.
TEST_F(UpdateCheckTest, ReportsFailuresAsTexts) {
    // A regular file where a folder is expected makes the write probe fail whatever rights the
    // test runs with.
    put(root_ / "file", "a file, not a folder");
    // The host is the right one and only the scheme differs, which gives a Download error and not
    // a refusal.
    const std::string plain_url = std::string("http://") + kApiHost + kInstallerPath;
    struct Case {
        const char* name;
        Json record;
        std::optional<fs::path> executable;
        int status;
        std::string failure_prefix;
        UpdateError::Kind kind;
    };
    const Case cases[] = {
        {"plain http on the API host",
         signed_record([&](Json& r) { r["downloadUrlMacOS"] = plain_url; }), std::nullopt, 200,
         "Отказ в загрузке по небезопасному протоколу: " + plain_url, UpdateError::Kind::Download},
        {"partial content", signed_record(), std::nullopt, 206,
         fmt::format("Failed to download {}, status: 206", api_url(kInstallerPath)),
         UpdateError::Kind::Download},
        {"installation folder not writable", signed_record(),
         root_ / "file" / kBundleName / "Contents" / "MacOS" / "zelmora-launcher", 200,
         "Нет прав на запись в " + (root_ / "file").string() + ": ", UpdateError::Kind::Target},
    };
    // Cases may replace the executable path, so the planted one is kept to restore it for the
    // others.
    const fs::path installed = *environment_.executable;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        environment_.executable = c.executable.value_or(installed);
        if (c.status != 200) {
            server_.set_fault(kApiHost, kInstallerPath, zm_test::Fault{.status = c.status});
        } else {
            // A fault set by an earlier case would otherwise still answer this one.
            server_.clear_fault(kApiHost, kInstallerPath);
        }
        const int before = requests(kInstallerPath);

        const auto outcome = check(c.record);

        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind(), c.kind);
        // Only the beginning is compared, because the write failure goes on with the system's own
        // error text.
        EXPECT_TRUE(outcome.error().text().starts_with(c.failure_prefix)) << outcome.error().text();
        EXPECT_TRUE(log_.statuses().empty());
        if (c.kind == UpdateError::Kind::Target) {
            // Write access is probed before the download, so a folder that cannot be written costs
            // no request.
            EXPECT_EQ(requests(kInstallerPath), before);
        }
        expect_nothing_installed();
    }
}

// Versions are compared as text and not by order: any difference counts as an update, so "1.9.0"
// and "2.0.0 " are both offered to a launcher at "2.0.0".
TEST_F(UpdateCheckTest, ComparesVersionTextsExactly) {
    // A URL on another host lets a case show that an update was found and then stop before any
    // download. The records can stay unsigned because the host is checked first.
    const std::string untrusted = "https://cdn.zelmora.test/x.dmg";
    const std::string refusal = "Обновление отклонено: недоверенный источник";
    struct Case {
        const char* name;
        Json record;
        bool auto_update;
        std::vector<UpdateEvent> events;
        UpdateCheck outcome;
    };
    const UpdateCheck none{UpdateCheck::NoUpdate{}};
    // In the first case the version differs too, so only the auto_update flag can explain why
    // nothing is offered.
    const Case cases[] = {
        {"development build",
         Json{{"version", "9.9.9"}},
         false,
         {progress(50, "Dev-сборка — обновление пропущено")},
         none},
        {"no version",
         Json{{"version", nullptr}},
         true,
         {progress(50, "Проверка обновлений недоступна")},
         none},
        {"same version",
         Json{{"version", "2.0.0"}},
         true,
         {progress(30, "Текущая версия: 2.0.0, доступна: 2.0.0"),
          progress(50, "Лаунчер актуален!")},
         none},
        {"same version and a space",
         Json{{"version", "2.0.0 "}, {"downloadUrl", untrusted}},
         true,
         {progress(30, "Текущая версия: 2.0.0, доступна: 2.0.0 "),
          progress(40, "Найдено обновление! Загрузка установщика..."), status(refusal)},
         refused()},
        {"older version",
         Json{{"version", "1.9.0"}, {"downloadUrl", untrusted}},
         true,
         {progress(30, "Текущая версия: 2.0.0, доступна: 1.9.0"),
          progress(40, "Найдено обновление! Загрузка установщика..."), status(refusal)},
         refused()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        const auto outcome = check(c.record, c.auto_update);
        ASSERT_TRUE(outcome) << outcome.error().text();
        EXPECT_EQ(*outcome, c.outcome);
        // The whole sequence is compared, so an extra or missing progress event fails the case as
        // well.
        EXPECT_EQ(log_.events(), c.events);
    }
    // Just one case runs with auto_update off, hence a single log line.
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[App] Dev / -dev build detected, skipping auto-update")
                  .size(),
              1u);
    expect_nothing_installed();
}

TEST(CreateUpdateDir, MakesAPrivateFolderAndNeverReusesOne) {
    zm_test::TempDir root;
    const fs::path temp = root / "a" / "b";

    // Neither "a" nor "b" exists yet, so the parents have to be created too. The 17 becomes the
    // end of the folder name.
    const auto made = create_update_dir(temp, 17);

    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(*made, temp / "zelmora-launcher-update-17");
    // Exactly 0700: the owner has full access, group and others have none.
    EXPECT_EQ(fs::status(*made).permissions(), fs::perms::owner_all);

    // The link leads to an existing folder, so following it would appear to work; the name must
    // count as taken instead.
    fs::create_symlink(root.path(), temp / "zelmora-launcher-update-18");
    // 17 is the folder made above and 18 is the link; both must fail with the same kind and
    // wording.
    for (std::uint64_t ms : {17, 18}) {
        const auto again = create_update_dir(temp, ms);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().kind(), UpdateError::Kind::Directory);
        EXPECT_EQ(again.error().text(),
                  fmt::format("EEXIST: file already exists, mkdir '{}'",
                              (temp / fmt::format("zelmora-launcher-update-{}", ms)).string()));
    }
}

// The record is changed step by step, so each expectation builds on the fields set before it. The
// order is the macOS URL, then the generic one, then none; the Windows and Linux URLs are never
// picked.
TEST(PlatformDownload, PrefersTheMacOsUrl) {
    zm_security::LauncherVersionResponse record;
    record.download_url_windows = "https://w";
    record.download_url_linux = "https://l";
    EXPECT_EQ(platform_download(record).url, std::nullopt);
    record.download_url = "https://any";
    EXPECT_EQ(platform_download(record).url, "https://any");
    // An empty string counts as missing, so the generic URL still applies.
    record.download_url_macos = "";
    EXPECT_EQ(platform_download(record).url, "https://any");
    record.download_url_macos = "https://mac";
    EXPECT_EQ(platform_download(record).url, "https://mac");
    // With both usable fields empty the result is no URL at all, not an empty one, while the
    // default file name is still given.
    record.download_url = "";
    record.download_url_macos = "";
    EXPECT_EQ(platform_download(record).url, std::nullopt);
    EXPECT_EQ(platform_download(record).default_file_name, "Zelmora-Launcher.dmg");
}

}  // namespace
}  // namespace zm_selfupdate
